// The Version 7 nodelist of a domain: the B-tree index (".NDX") that leads
// from an address to its record, the data file (".dat") of packed records,
// the lookup the screens show names through, and the write-back of a record
// edited in the node editor. Building these files is v7build.h's business;
// the net index that plnode makes from the data file is netindex.h's.
#pragma once
#include <cstddef>
#include <cstdint>
#include "common/address.h"

// The 22-byte fixed part of a data record.
struct V7Record {
    int16_t zone;
    int16_t net;
    int16_t node;
    int16_t hub_or_point;  // a point's own number when V7_FLAG_POINT is set
    uint16_t call_cost;
    uint16_t message_fee;
    uint16_t node_flags;
    uint8_t modem_type;
    uint8_t phone_length;
    uint8_t password_length;
    uint8_t system_name_length;
    uint8_t sysop_name_length;
    uint8_t location_length;
    uint8_t packed_length;
    uint8_t baud_rate;  // baud / 300
};

enum : uint16_t {
    V7_FLAG_HUB = 0x0001,
    V7_FLAG_HOST = 0x0002,
    V7_FLAG_REGION = 0x0004,
    V7_FLAG_ZONE = 0x0008,
    V7_FLAG_CM = 0x0010,
    V7_FLAG_POINT = 0x1000,
};

enum {
    V7_FIXED_SIZE = 22,
    V7_BLOCK_SIZE = 512,
    V7_BLOCK_HEADER = 16,
    V7_INNER_ENTRY = 12,
    V7_LEAF_ENTRY = 8,
    V7_PACKED_MAX = 255,  // the packed length is one byte
    V7_PATH_SIZE = 300,
};

// Room the callers give the lookup's text outputs (terminator included).
enum {
    V7_SYSTEM_NAME_SIZE = 34,  // cut to 33
    V7_SYSOP_NAME_SIZE = 26,   // cut to 25
    V7_LOCATION_SIZE = 41,     // cut to 40
    V7_PASSWORD_SIZE = 9,      // at most 8
    V7_PHONE_SIZE = 40,        // at most 39
};

void v7_decode_fixed(const uint8_t* bytes, V7Record* out);
void v7_encode_fixed(const V7Record* record, uint8_t* bytes);
// 22 plus the phone, password and packed lengths: where the next record starts.
long v7_record_size(const V7Record* record);

// The current nodelist base path (nodelist directory, "/", base name); the
// index is this plus ".NDX", the data file this plus ".dat".
extern char v7_base_path[V7_PATH_SIZE];
// Data offset the last v7_lookup found, or -1 (the node browser reads it).
extern long v7_last_offset;

// "<dir>/<base>": the base path of a domain's files in the nodelist
// directory (just the base when the directory is empty).
void v7_join_base(const char* dir, const char* base, char* out, size_t size);

// Sets v7_base_path from the current configuration: the domain whose name
// equals `domain` (case ignored), else the first domain; empty without any.
void v7_select_files(const char* domain);

// Any output may be null. Text outputs need the V7_*_SIZE rooms above.
int v7_lookup(const FtnAddress* address, V7Record* record, char* system_name, char* sysop_name,
              char* location, char* password, char* phone);

// compare(key_bytes, key, key_length): the index key against the sought
// key, negative, 0 or positive. Keys in a block are at most V7_KEY_MAX bytes.
enum { V7_KEY_MAX = 64 };
typedef int (*V7Compare)(const uint8_t* key_bytes, const void* key, int key_length);
int v7_compare_address(const uint8_t* key_bytes, const void* address, int key_length);

// The data offset stored with the key, or -1 (absent, unreadable or damaged).
long v7_index_find(const char* index_path, const void* key, V7Compare compare);
// Replaces the data offset stored with the key. 1 when done, 0 when the key
// is not in the index, -1 when the index cannot be opened or written.
int v7_index_update(const char* index_path, const void* key, V7Compare compare, long new_offset);

int v7_read_record(long offset, FtnAddress* address, V7Record* record, char* system_name,
                   char* sysop_name, char* location, char* password, char* phone);
// Unpacks `count` bytes into 3 characters per word; `text` needs
// count / 2 * 3 + 1 bytes.
void v7_unpack(const uint8_t* packed, int count, char* text);

// Writes back the record v7_read_record read last with new password and
// phone (cut to 8 and 39 characters): in place when the record keeps its
// size, otherwise appended to the data file with the index re-pointed. 1
// written, 0 key not in the index (or not that record), -1 the data file
// cannot be opened or written, V7_WRITE_CHANGED the index no longer leads
// to that record as it was read (the nodelist was compiled anew or the
// record written by another program since): nothing is written.
enum { V7_WRITE_CHANGED = -2 };
int v7_write_record(V7Record* record, const char* password, const char* phone);
