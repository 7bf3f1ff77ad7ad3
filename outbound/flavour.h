// Flavours and the kinds of outbound file, in one table: for each flavour
// its word, its AdeptXBBS letter, its BinkleyTerm packet and flow-file
// extensions, the kinds the scan gives its files, the colour slot the
// browser shows them in and the key that chooses it. Naming, the scan, the
// route file, the flavour chooser, the browser and `pelto list` all read
// it; a new flavour is a row here (and its bit and kinds below).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "netmail/message.h"

// Priority class of outbound mail; the bits are those of the FTS-0001
// message attribute word, so a message's attributes can serve as its flavour.
using Flavour = uint16_t;
enum : Flavour {
    FLAVOUR_NORMAL = 0,
    FLAVOUR_CRASH = MSG_CRASH,
    FLAVOUR_HOLD = MSG_HOLD,
    FLAVOUR_DIRECT = MSG_DIRECT,  // also the DIR flag of a FLAGS line
    FLAVOUR_IGNORE = MSG_ORPHAN,
};

// What an outbound file is: single bits for the BinkleyTerm kinds, two small
// numbers for the AdeptXBBS mail kinds. The order of the codes is the order
// of the list sorted by type.
enum OutboundKind : int16_t {
    KIND_REQUEST = 1,
    KIND_CRASH_MAIL = 4,
    KIND_CRASH_FILES = 8,
    KIND_NORMAL_MAIL = 16,
    KIND_PACKET_MAIL = 17,    // AdeptXBBS "P"
    KIND_ARCHIVED_MAIL = 18,  // AdeptXBBS "A"
    KIND_NORMAL_FILES = 32,
    KIND_HOLD_MAIL = 64,
    KIND_HOLD_FILES = 128,
    KIND_DIRECT_MAIL = 256,
    KIND_DIRECT_FILES = 512,
    KIND_PROGRESS = 1024,
    KIND_IGNORE_MAIL = 4096,
    KIND_IGNORE_FILES = 8192,
};

// Texts are held in the rows themselves, so the table needs no relocation.
struct FlavourInfo {
    Flavour flavour;
    char word[8];        // "Crash": the route file, the chooser, the lists
    char key;            // the flavour chooser's key
    char letter;         // AdeptXBBS flow-file letter
    char packet_ext[4];  // BinkleyTerm "CUT"
    char flow_ext[4];    // BinkleyTerm "CLO"
    OutboundKind packet_kind;
    OutboundKind flow_kind;
    uint8_t colour_slot;  // byte of the colour record the browser shows its files in
};

// The flavours in the order the chooser offers them.
std::span<const FlavourInfo> flavour_table();
// The row of a word in any case ("hold"), or null.
const FlavourInfo* flavour_by_word(std::string_view word);
// The row that names the files of a flavour value, by the extension's
// ranking (below): a value with several flavour bits gives one row.
const FlavourInfo& flavour_info(Flavour flavour);
// The row whose packet or flow-file kind `kind` is, or null (requests,
// progress files and the AdeptXBBS mail kinds have no flavour).
const FlavourInfo* flavour_of_kind(int kind);

// 'C', 'H', 'D' or 'N' (Crash before Hold before Direct). Ignore has no
// letter of its own: only an attach asks for ADEPT_LETTER_IGNORE.
char flavour_letter(Flavour flavour);
// Three-letter extension and NUL into `out` (at least 4 bytes): the packet
// extension (OUT, CUT, HUT, DUT, NUT) with `mail` 1, the flow-file extension
// (FLO, CLO, HLO, DLO, NLO) with `mail` 0. Hold before Crash before Direct
// before Ignore.
void flavour_ext(Flavour flavour, char* out, int mail);

// The names of the files that have no flavour.
inline constexpr const char* kRequestExt = "REQ";  // BinkleyTerm request list
inline constexpr char ADEPT_LETTER_PACKET = 'P';
inline constexpr char ADEPT_LETTER_REQUEST = 'R';
inline constexpr char ADEPT_LETTER_ARCHIVED = 'A';
inline constexpr char ADEPT_LETTER_IGNORE = 'I';  // the Ignore flow file an attach asks for

// The kind of a BinkleyTerm file by its extension (any case; "$$" and a
// digit is a progress file), or 0 for none of the outbound's.
int kind_of_extension(std::string_view ext);
// The kind of an AdeptXBBS file by its letter (any case), or 0.
int kind_of_adept_letter(char letter);

// True for the flow-file kinds (8, 32, 128, 512, 8192) and the packet kinds
// (4, 16, 64, 256, 4096; with `adept_packet` also 17).
bool kind_is_flow(int kind);
bool kind_is_packet(int kind, bool adept_packet = false);
// How a list shows a kind: its flavour word ("Crash"; "Packet" and
// "Archived" for the AdeptXBBS mail) or null, and what the file holds
// ("Mail", "Files", "Request", "Progress"; "" for an unknown kind).
const char* kind_flavour_word(int kind);
const char* kind_contents(int kind);
// The byte of the colour record a list shows a kind in.
uint8_t kind_colour_slot(int kind);
