// Mail packets (FTS-0001 type 2, with the type 2+ header fields filled in):
// writing a packet for the current stored message, appending messages and
// whole packets, copying a packet under a new destination, and loading a
// packet into memory for the packet viewer and writing it back without the
// messages marked deleted. Names of packets come from the outbound naming;
// waiting for and holding busy flags is the callers' business.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include "common/address.h"
#include "platform/codepage.h"

enum {
    PKT_HEADER_SIZE = 58,
    PKT_PRODUCT_CODE = 0xC6,              // this system's product code, low byte
    PKT_LINE_WIDTH = 78,                  // text characters in one loaded line
    PKT_LINE_BYTES = PKT_LINE_WIDTH * 4,  // their bytes at most (UTF-8)
    PKT_WRAP_LOOK_BACK = 19,              // how far back a full line looks for a blank
};

// Attribute bits that travel in a packet: private, file attached, return
// receipt request, is return receipt, audit request.
enum : uint16_t { PKT_ATTRIBUTE_MASK = 0x7011 };

// One line of a loaded message text: up to 78 characters in the message's
// character set (in UTF-8 a character takes up to four bytes), a line end
// (10) and a NUL.
struct TextLine {
    char text[PKT_LINE_BYTES + 2];
    TextLine* next;
    TextLine* previous;
};

struct LoadedMessage {
    int16_t orig_node, dest_node, orig_net, dest_net, attribute, cost;
    char date[20];  // as in the packet; not necessarily NUL-terminated
    char to[36];
    char from[36];
    char subject[72];
    TextLine* first_line;
    // From the kludge lines; 0 when no line gave them.
    int16_t orig_point, dest_point, via_net, via_node, orig_zone, dest_zone;
    uint16_t deleted;  // 0 or 1
    // The set the CHRS (or CODEPAGE, CHARSET) kludge names for the header
    // strings and the text; CP437 without one.
    Charset charset;
    LoadedMessage* next;
    LoadedMessage* previous;
};

struct LoadedPacket {
    uint8_t header[PKT_HEADER_SIZE];  // exactly as in the file
    int count;                        // messages loaded
    int changed;                      // set by the viewer when it marks a message
    std::string path;
    FILE* stream;  // open from packet_load to packet_unload
    LoadedMessage* first;
};

// The attribute word as it goes into a packet (only PKT_ATTRIBUTE_MASK kept).
uint16_t packed_attribute(uint16_t attribute);

// Writing. All take full paths and work on the current stored message
// (msg_current, msg_stream) where a message is involved. Results: 0 done,
// 1 failed; a failed write leaves the file as it was.
int packet_append(const char* path);       // the current message with the Via line
int packet_add_message(const char* path);  // create when missing, then append

// A packet kept open while a run appends one message after another to it,
// so each message costs two writes and no lookup. Between appends the file
// is a complete packet, as after packet_append.
//
// Before the first append the packet is walked from its header: readers
// stop at the first terminator, so bytes behind it (an append cut short by
// a crash) would hide everything appended after them. Whole messages found
// there are linked in, anything else is cut off, and the log says which.
// After a failed write the writer trusts nothing it knew about the file's
// end: the bytes the failure may have left past `length` are taken back and
// the packet is walked again before anything else is written.
struct PacketWriter {
    FILE* file = nullptr;
    std::string path;
    long length = 0;       // of the file as a whole packet, terminator included
    bool created = false;  // made by packet_writer_open
    bool suspect = false;  // a write failed since `length` was known
};
// Opens the packet, creating it (header and terminator) when missing. 0 done,
// 1 failed (errno says why); a file that readers do not see ending in a
// terminator is not touched. `known_length`: the length this run left the
// file at when it last closed it; a file still that long and ending in a
// terminator is taken as it is, without the walk.
int packet_writer_open(PacketWriter& writer, const char* path, long known_length = -1);
// Appends the current message with its Via line; a failed write is cut
// back. 0 done, 1 failed.
int packet_writer_append(PacketWriter& writer);
// Adds to `out` the current message as it is appended: its packed bytes
// without the leading type word, then the packet's terminator. Several of these join
// into one tail when each terminator but the last becomes the next type
// word (2, 0). False when the text cannot be read.
bool packet_message_tail(std::string& out);
// Appends a tail as above, in the same two steps as packet_writer_append.
int packet_writer_append_tail(PacketWriter& writer, std::string_view tail);
// Takes back what was appended since the packet was `length` bytes long (a
// length the writer had): the old terminator is put back first, then the
// file is cut. 0 done, 1 failed: the bytes past `length` are then taken
// back when the writer is next used or closed.
int packet_writer_cut(PacketWriter& writer, long length);
// 0 closed cleanly, with anything a failed write left past `length` taken
// back; the writer is empty afterwards either way.
int packet_writer_close(PacketWriter& writer);
// Appends the messages of `source` to `target` and deletes `source` once the
// copy is on the disk. Equal names (case ignored) give 0 and change nothing.
// Whole messages of `source` behind its first terminator go along; other
// bytes there are left out (both logged).
int packet_merge(const char* source, const char* target);
// Writes `target` as a copy of `source` addressed to `address`, then deletes
// `source`.
int packet_readdress(const char* source, const char* target, const FtnAddress* address);

// Reading for the viewer: 0 at least one message loaded, 1 no message,
// 2 cannot open or short header, 3 out of memory. One packet at a time.
// `cut`, when given, tells whether the messages end without the packet's
// terminator (a file cut short or damaged: the whole messages before that
// are loaded).
int packet_load(const char* path, bool* cut = nullptr);
LoadedPacket* packet_loaded();  // null when nothing is loaded
// Closes the packet, writes it back without the deleted messages when the
// changed flag is set (packet_purge), and frees everything loaded. The
// result of the write-back, PKT_PURGE_DONE when there was none.
int packet_unload(int* appended = nullptr);
// Rewrites the loaded packet's file without the messages marked deleted,
// keeping messages appended behind the loaded ones since (counted in
// `appended`); removes the file when none is left. Only while the file
// still starts with the bytes the messages were loaded from; the caller
// holds the node's busy flag. PKT_PURGE_FAILED: not written (fs_reason);
// PKT_PURGE_CHANGED: the file no longer holds the messages loaded (another
// program replaced or rewrote it), nothing written.
enum { PKT_PURGE_DONE = 0, PKT_PURGE_FAILED = 1, PKT_PURGE_CHANGED = 2 };
int packet_purge(int* appended = nullptr);
