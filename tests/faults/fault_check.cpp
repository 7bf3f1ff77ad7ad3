// fault_check: reads the packets and stored messages a fault run left behind
// with the tests' own readers (support/ftn_files), never with Pelto's, and
// prints what it found as one JSON object per file for tests/faults/run.py.
//
//   fault_check packets FILE...    per packet: whole or not, the tokens of
//                                  the messages a reader reaches, the tokens
//                                  in bytes behind the first terminator
//   fault_check messages FILE...   per stored message: attribute and token
//
// A token is the text after "Token " on a body line; the fault suite gives
// every message one, so a message can be followed wherever it goes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/ftn_files.h"

namespace {

const char kTokenLine[] = "Token ";

bool slurp(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string token_of(const std::string& text) {
    for (const std::string& line : body_lines(text))
        if (line.rfind(kTokenLine, 0) == 0) return line.substr(sizeof kTokenLine - 1);
    return "";
}

// Every token written anywhere in the bytes, reachable or not.
std::vector<std::string> tokens_in_bytes(const std::string& bytes) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = bytes.find(kTokenLine, pos)) != std::string::npos) {
        pos += sizeof kTokenLine - 1;
        size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\0') ++end;
        out.push_back(bytes.substr(pos, end - pos));
    }
    return out;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json_string(items[i]);
    return out + "]";
}

// The part of a packet a reader reaches: the shortest prefix that reads as
// a whole packet ends at the first terminator reached from the header (a
// reader walks message by message, so no shorter prefix can read whole).
// Returns the prefix length, 0 when no prefix reads.
size_t reachable_end(const std::string& bytes, MailPacket& packet) {
    for (size_t at = 58; at + 2 <= bytes.size(); ++at) {
        if (bytes[at] != 0 || bytes[at + 1] != 0) continue;
        if (parse_packet(bytes.substr(0, at + 2), packet)) return at + 2;
    }
    return 0;
}

int check_packets(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::string bytes;
        std::string line = "{\"path\":" + json_string(argv[i]);
        if (!slurp(argv[i], bytes)) {
            printf("%s,\"error\":\"unreadable\"}\n", line.c_str());
            continue;
        }
        MailPacket packet;
        bool whole = parse_packet(bytes, packet);
        size_t end = whole ? bytes.size() : reachable_end(bytes, packet);
        std::vector<std::string> reachable;
        if (end != 0)
            for (const PackedMessage& m : packet.messages) reachable.push_back(token_of(m.text));
        // Tokens a reader never sees: those written behind the first
        // terminator, or anywhere in a packet that does not read at all.
        std::multiset<std::string> seen(reachable.begin(), reachable.end());
        std::vector<std::string> hidden;
        for (const std::string& t : tokens_in_bytes(bytes)) {
            auto it = seen.find(t);
            if (it != seen.end())
                seen.erase(it);
            else
                hidden.push_back(t);
        }
        line += ",\"size\":" + std::to_string(bytes.size());
        line += std::string(",\"whole\":") + (whole ? "true" : "false");
        line += std::string(",\"readable\":") + (end != 0 ? "true" : "false");
        line += ",\"reachable_end\":" + std::to_string(end);
        line += ",\"tokens\":" + json_list(reachable);
        line += ",\"hidden\":" + json_list(hidden);
        printf("%s}\n", line.c_str());
    }
    return 0;
}

int check_messages(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::string bytes;
        StoredMessage m;
        std::string line = "{\"path\":" + json_string(argv[i]);
        if (!slurp(argv[i], bytes)) {
            printf("%s,\"error\":\"unreadable\"}\n", line.c_str());
        } else if (!parse_stored_message(bytes, m)) {
            printf("%s,\"error\":\"shorter than a message header\"}\n", line.c_str());
        } else {
            printf("%s,\"attribute\":%u,\"token\":%s}\n", line.c_str(), m.attribute,
                   json_string(token_of(m.text)).c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "packets") return check_packets(argc - 2, argv + 2);
    if (argc >= 2 && std::string(argv[1]) == "messages") return check_messages(argc - 2, argv + 2);
    fprintf(stderr, "usage: fault_check packets|messages FILE...\n");
    return 2;
}
