// Readers of the FidoNet files the end-to-end tests look into: stored
// messages (*.MSG, as Pelto's matrix area holds them and as crashmail
// writes them) and type 2 mail packets. Written from the FTS-0001 layouts,
// independently of Pelto's own readers, so that they check Pelto's output
// rather than agree with it. Also the smallest packet a test can lay into
// an outbound.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StoredMessage {
    std::string from, to, subject, date;
    int orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
    int dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
    uint16_t attribute = 0;
    std::string text;  // everything after the header, up to the first NUL
};

// False when the file is shorter than its 190-byte header.
bool parse_stored_message(const std::string& bytes, StoredMessage& out);

struct PackedMessage {
    int orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
    uint16_t attribute = 0, cost = 0;
    std::string date, to, from, subject, text;
};

struct MailPacket {
    int orig_zone = 0, orig_net = 0, orig_node = 0, orig_point = 0;
    int dest_zone = 0, dest_net = 0, dest_node = 0, dest_point = 0;
    int packet_type = 0, product_low = 0, capability = 0;
    std::vector<PackedMessage> messages;
};

// False when the header is short, a message is cut off, or the packet
// does not end with its two-byte terminator exactly at the end.
bool parse_packet(const std::string& bytes, MailPacket& out);

// A packet as the mailer sees it: the 58-byte header from 2:250/1 addressed
// to zone:net/node.point, the message bytes `body`, the two-byte terminator.
std::string test_packet(int zone, int net, int node, int point, const std::string& body);
// One whole packed message, type word included, from 2:250/1 to 2:250/100
// whose text is `text`: a body for test_packet.
std::string test_packed_message(const std::string& text);

// The lines of a message text (split at carriage returns; the last line
// keeps what follows the last CR when that is not empty).
std::vector<std::string> text_lines(const std::string& text);
// The kludge lines (those that begin with the byte 1), without the byte 1.
std::vector<std::string> kludge_lines(const std::string& text);
// The text lines that are neither kludges nor the SEEN-BY/PATH of echomail.
std::vector<std::string> body_lines(const std::string& text);
// The value of the first kludge named `name` ("INTL", "FMPT" ...), "" when
// there is none; found tells which.
std::string kludge_value(const std::string& text, const std::string& name, bool* found = nullptr);
