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
    V7_MODEM_V32 = 0x01,
    V7_MODEM_V32B = 0x02,
    V7_MODEM_V34 = 0x04,
    V7_MODEM_HST = 0x08,
    V7_MODEM_H16 = 0x10,
    V7_MODEM_ZYX = 0x20,
    V7_MODEM_PEP = 0x40,
    V7_MODEM_ISDN = 0x80,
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
    std::vector<uint8_t> data;  // the data file
    std::vector<V7Key> keys;
    std::unordered_set<uint64_t> seen;  // addresses already stored
    int zone = 0, net = 0, hub = 0;     // where in the nodelist we are
    int lost = 0;                       // 2: zone, 1: net unknown (its line was bad)
    bool boss = false;                  // inside a Boss section of a points list
    bool boss_lost = false;             // ... whose Boss line was skipped
    int16_t boss_zone = 0, boss_net = 0, boss_node = 0;
    int nodes = 0, points = 0, skipped = 0;
    std::vector<std::string> problems;  // "<source> line <n>: <reason>"
    std::vector<std::string> notes;     // lines taken as meant, worth a word
};

// One line of text. 1 when a record was added, 0 for a line without one
// (comment, blank, Boss), -1 when the line was skipped (a problem is added).
int v7build_line(V7Builder* builder, const std::string& line, const char* source, int line_number);
// Skips a line that cannot be read whole (too long): a problem is added and,
// when `start` shows a Zone, Region, Host, Hub or Boss line, the nodes or
// points that follow it are skipped too rather than filed elsewhere.
void v7build_skip_line(V7Builder* builder, const std::string& start, const char* source,
                       int line_number, const char* why);

// Longest nodelist line taken; a longer one is skipped without being kept.
enum { V7_LINE_MAX = 4096 };

// Reads one text file into a builder piece by piece as it is read from the
// disk: splits the lines (LF or CR LF), ends the text at the DOS end-of-file
// mark ^Z, skips over-long lines, refuses NUL bytes, and computes the check
// a distribution nodelist carries on its first line (";A ... : 18117"): the
// CRC-16 (polynomial 0x1021, initial 0) of every byte after the first line up
// to the ^Z or the end of the file. A Boss section ends with its file.
struct V7TextReader {
    V7Builder* builder = nullptr;
    std::string source;
    std::string line;  // the line so far, at most V7_LINE_MAX bytes
    bool line_too_long = false;
    int line_number = 0;     // of the line being read
    bool first_line = true;  // still reading the first line
    bool ended = false;      // ^Z seen: the rest is not text
    int nul_line = 0;        // line holding a NUL byte (nothing read after it), or 0
    long stated_crc = -1;    // the CRC the first line gives, or -1
    uint16_t crc = 0;
};
void v7text_begin(V7TextReader* reader, V7Builder* builder, const char* source);
// False once a NUL byte was met (nul_line says where); nothing more is taken.
bool v7text_feed(V7TextReader* reader, const char* data, size_t size);
void v7text_end(V7TextReader* reader);
// True when the file carried no CRC or the CRC it gives is right.
bool v7text_crc_ok(const V7TextReader* reader);
// The CRC-16 step used for the check, one byte at a time.
uint16_t v7_crc16(uint16_t crc, uint8_t byte);

// Every line of a text held in memory (tests, benchmarks). False when it
// holds a NUL byte.
bool v7build_text(V7Builder* builder, const std::string& text, const char* source);
// Writes base+".dat" and base+".NDX" through temporaries renamed into place,
// both or neither: a failure leaves the old pair as it was.
// 0 when both were written, 1 otherwise.
int v7build_write(const V7Builder* builder, const char* base_path, int* levels);
