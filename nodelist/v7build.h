// The Version 7 compiler behind plv7: reads a text nodelist (and points
// lists in the Boss/Point form) line by line, packs each system into a data
// record and writes the data file and its B-tree index of 512-byte blocks.
// Reading the compiled files back is v7.h's business.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "nodelist/v7.h"

// Modem type bits given to the nodelist flags of the same name.
enum : uint8_t {
    V7_MODEM_V32 = 0x01, V7_MODEM_V32B = 0x02, V7_MODEM_V34 = 0x04, V7_MODEM_HST = 0x08,
    V7_MODEM_H16 = 0x10, V7_MODEM_ZYX = 0x20, V7_MODEM_PEP = 0x40, V7_MODEM_ISDN = 0x80,
};

// Limits of one record: the readers keep 39 phone characters and at most
// 160 bytes of packed names (240 characters for the three together).
enum { V7_BUILD_PHONE_MAX = 39, V7_BUILD_PASSWORD_MAX = 8, V7_BUILD_NAMES_MAX = 240 };

// One system to store: the fixed part (its lengths are filled in by
// v7_encode_record) and the texts of the variable parts.
struct V7Source {
    V7Record record;
    std::string phone;
    std::string password;
    std::string system_name;
    std::string sysop_name;
    std::string location;
};

// An index key (point 0 and is_point false for a node) with its data offset.
struct V7Key {
    int16_t zone, net, node, point;
    bool is_point;
    int32_t offset;
};

// Packs text three characters to a 16-bit word in base 40, upper case;
// characters the alphabet lacks become blanks, and the text is padded with
// blanks to a whole word (at least one).
std::vector<uint8_t> v7_pack(const std::string& text);

// Appends the encoded record to `out`. False, with a reason, when a part
// does not fit a record.
bool v7_encode_record(V7Source* source, std::vector<uint8_t>& out, const char** why);

// The index bytes for `keys` (any order): control block and B-tree blocks.
std::vector<uint8_t> v7build_index(std::vector<V7Key> keys, int* levels);

struct V7Builder {
    std::vector<uint8_t> data;              // the data file
    std::vector<V7Key> keys;
    std::unordered_set<uint64_t> seen;      // addresses already stored
    int zone = 0, net = 0, hub = 0;         // where in the nodelist we are
    int lost = 0;                           // 2: zone, 1: net unknown (its line was bad)
    bool boss = false;                      // inside a Boss section of a points list
    int16_t boss_zone = 0, boss_net = 0, boss_node = 0;
    int nodes = 0, points = 0, skipped = 0;
    std::vector<std::string> problems;      // "<source> line <n>: <reason>"
};

// One line of text. 1 when a record was added, 0 for a line without one
// (comment, blank, Boss), -1 when the line was skipped (a problem is added).
int v7build_line(V7Builder* builder, const std::string& line, const char* source, int line_number);
// Every line of one file; a Boss section ends with its file.
void v7build_text(V7Builder* builder, const std::string& text, const char* source);
// Writes base+".dat" and base+".NDX" through temporaries renamed into place.
// 0 when both were written, 1 otherwise.
int v7build_write(const V7Builder* builder, const char* base_path, int* levels);
