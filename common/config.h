// The binary configuration file: byte-exact reader and writer, the records
// it is read into and the defaults of a new configuration. The records live
// for the whole run; the ConfigRecord owns the domain list and the five
// address lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include "common/address.h"

struct DomainEntry {
    char outbound[128];  // base of the BinkleyTerm zone directories
    char name[10];       // domain name, no dot
    char nodelist[9];    // base name of the Version 7 files
    int16_t zone;
    DomainEntry* next;
};

// Logging switches.
enum : uint16_t {
    LOG_SW_CHANGE = 0x0002,
    LOG_SW_ROUTE = 0x0004,
    LOG_SW_FILE_ROUTE = 0x0008,
    LOG_SW_FILE_ATT = 0x0010,
    LOG_SW_MSG_CHECK = 0x0020,
    LOG_SW_MSG_PACK = 0x0040,
    LOG_SW_POLL = 0x0080,
    LOG_SW_REQUEST = 0x0100,
    LOG_SW_DEBUG = 0x8000,
};

// The 1280-byte main record. The lists are kept outside the file image; the
// image keeps the link slots as zero bytes at their places.
struct ConfigRecord {
    char matrix_dir[128];
    char nodelist_dir[128];
    char adept_outbound[128];
    char operator_name[40];
    uint8_t pack_arcmail;
    uint8_t pack_empty;
    uint8_t adept;
    char sort_order;  // 'N' by node, 'T' by type
    char log_file[128];
    uint16_t log_switches;
    DomainEntry* domains;
    AddressList* system;        // system addresses, first = main address
    AddressList* netmail_to;    // forward netmail to
    AddressList* netmail_from;  // forward netmail from
    AddressList* files_to;      // forward files to
    AddressList* files_from;    // forward files from
};

enum { CFG_COLOURS = 52, CFG_MAIN_RECORD = 1280, CFG_COLOUR_COUNT = 45 };
// Results of cfg_read: CFG_ERR_OPEN no file in either place; CFG_ERR_READ a
// file that is there but cannot be opened or read (permissions, I/O);
// CFG_ERR_DAMAGED a file cut short anywhere or holding bytes the writer
// never writes; CFG_ERR_VERSION a wrong version mark. cfg_read_reason()
// says why for READ and DAMAGED. After any of them nothing read may be used.
enum { CFG_OK = 0, CFG_ERR_OPEN = 1, CFG_ERR_READ = 2, CFG_ERR_DAMAGED = 3, CFG_ERR_VERSION = 20 };

// The program's configuration and colour record: allocated once at start
// (pelto, plconfig) and kept until the program ends; null before that.
extern ConfigRecord* config_record;
extern uint8_t* colour_record;

int cfg_read(ConfigRecord* config, uint8_t* colours, const char* file_name);
// Writes beside the target and renames over it; on failure the old file is
// untouched and fs_reason() tells why.
int cfg_write(const ConfigRecord* config, const uint8_t* colours, const char* file_name);
void cfg_set_defaults(ConfigRecord* config, uint8_t* colours);
void cfg_default_colours(uint8_t* colours);
// Group and label under which a colour slot (0-44) is offered to the user.
struct CfgColourName {
    char group[16];
    char label[16];
};
const CfgColourName* cfg_colour_name(int slot);  // null outside 0-44
// Frees the domain list and the address lists (tests and plconfig).
void cfg_free(ConfigRecord* config);
// Appends a domain at the end of the list.
DomainEntry* cfg_add_domain(ConfigRecord* config, const char* outbound, const char* name,
                            const char* nodelist, int zone);
// Appends `count` domains (their `next` unused) in their order, in time
// linear in their number; how many were added (fewer only without memory).
size_t cfg_add_domains(ConfigRecord* config, const DomainEntry* domains, size_t count);

// The path the reader found last (tests, the programs' messages); empty if
// none was there.
const char* cfg_last_path();
// Why the last cfg_read gave CFG_ERR_READ or CFG_ERR_DAMAGED, for example
// "Permission denied" or "cut short in the list of forward files to".
const char* cfg_read_reason();
