// The flavour table and the kinds of outbound file.
#include "outbound/flavour.h"

#include <cstdio>

#include "platform/ascii.h"

namespace {

// Colour record bytes, by their labels in plconfig.
enum : uint8_t { OB_CRASH = 20, OB_NORMAL = 21, OB_HOLD = 22, OB_DIRECT = 23, OB_POINT_DIR = 24 };

// row_of and the searches below take the first row that matches, so Normal must stay first: it is
// the fallback for an unknown flavour, and the Ignore row's 'N' letter resolves to Normal's files.
constexpr FlavourInfo kFlavours[] = {
    {FLAVOUR_NORMAL, "Normal", 'N', 'N', "OUT", "FLO", KIND_NORMAL_MAIL, KIND_NORMAL_FILES,
     OB_NORMAL},
    {FLAVOUR_CRASH, "Crash", 'C', 'C', "CUT", "CLO", KIND_CRASH_MAIL, KIND_CRASH_FILES, OB_CRASH},
    {FLAVOUR_HOLD, "Hold", 'H', 'H', "HUT", "HLO", KIND_HOLD_MAIL, KIND_HOLD_FILES, OB_HOLD},
    {FLAVOUR_DIRECT, "Direct", 'D', 'D', "DUT", "DLO", KIND_DIRECT_MAIL, KIND_DIRECT_FILES,
     OB_DIRECT},
    // The AdeptXBBS layout has no Ignore letter: its files go by Normal's.
    {FLAVOUR_IGNORE, "Ignore", 'I', 'N', "NUT", "NLO", KIND_IGNORE_MAIL, KIND_IGNORE_FILES,
     OB_NORMAL},
};

// A value with several flavour bits (a message's attributes) is ranked
// differently by the two layouts: the BinkleyTerm extension takes Hold
// before Crash, the AdeptXBBS letter Crash before Hold.
constexpr Flavour kExtensionRank[] = {FLAVOUR_HOLD, FLAVOUR_CRASH, FLAVOUR_DIRECT, FLAVOUR_IGNORE};
// Ignore is not ranked here, so a value holding only Ignore (or no bits) gets Normal's letter. For
// example, Hold|Crash gives the extension HUT but the letter 'C'.
constexpr Flavour kLetterRank[] = {FLAVOUR_CRASH, FLAVOUR_HOLD, FLAVOUR_DIRECT};

// The kinds without a flavour.
struct OtherKind {
    OutboundKind kind;
    char word[9];  // "" for none
    char contents[9];
    uint8_t colour_slot;
    char adept_letter;  // 0: none
};
// kind_of_adept_letter searches these rows before the flavour rows, so their letters take
// precedence.
constexpr OtherKind kOtherKinds[] = {
    {KIND_REQUEST, "", "Request", OB_POINT_DIR, ADEPT_LETTER_REQUEST},
    {KIND_PROGRESS, "", "Progress", OB_POINT_DIR, 0},
    {KIND_PACKET_MAIL, "Packet", "Mail", OB_NORMAL, ADEPT_LETTER_PACKET},
    {KIND_ARCHIVED_MAIL, "Archived", "Mail", OB_NORMAL, ADEPT_LETTER_ARCHIVED},
};

// A flavour not in the table falls back to the Normal row.
const FlavourInfo& row_of(Flavour flavour) {
    for (const FlavourInfo& f : kFlavours)
        if (f.flavour == flavour) return f;
    return kFlavours[0];
}

const OtherKind* other_kind(int kind) {
    for (const OtherKind& k : kOtherKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

}  // namespace

std::span<const FlavourInfo> flavour_table() { return kFlavours; }

const FlavourInfo* flavour_by_word(std::string_view word) {
    for (const FlavourInfo& f : kFlavours)
        if (ascii_iequal(word, f.word)) return &f;
    return nullptr;
}

// Several bits pick the first in kExtensionRank, so Hold|Crash gives the Hold row. Zero, or bits
// matching no ranked flavour, give Normal.
const FlavourInfo& flavour_info(Flavour flavour) {
    for (Flavour bit : kExtensionRank)
        if (flavour & bit) return row_of(bit);
    return row_of(FLAVOUR_NORMAL);
}

const FlavourInfo* flavour_of_kind(int kind) {
    for (const FlavourInfo& f : kFlavours)
        if (f.packet_kind == kind || f.flow_kind == kind) return &f;
    return nullptr;
}

char flavour_letter(Flavour flavour) {
    for (Flavour bit : kLetterRank)
        if (flavour & bit) return row_of(bit).letter;
    return row_of(FLAVOUR_NORMAL).letter;
}

// out must have room for four bytes: the three-letter extension and its terminator.
void flavour_ext(Flavour flavour, char* out, int mail) {
    const FlavourInfo& f = flavour_info(flavour);
    snprintf(out, 4, "%s", mail ? f.packet_ext : f.flow_ext);
}

// Any extension starting "$$" is in progress, whatever follows. Otherwise the request extension
// and then each flavour's packet and flow extensions are compared without regard to case. 0 means
// the extension is not an outbound file.
int kind_of_extension(std::string_view ext) {
    if (ext.size() >= 2 && ext[0] == '$' && ext[1] == '$') return KIND_PROGRESS;
    if (ascii_iequal(ext, kRequestExt)) return KIND_REQUEST;
    for (const FlavourInfo& f : kFlavours) {
        if (ascii_iequal(ext, f.packet_ext)) return f.packet_kind;
        if (ascii_iequal(ext, f.flow_ext)) return f.flow_kind;
    }
    return 0;
}

// Letters are compared in upper case. A zero adept_letter never matches, so a zero letter argument
// falls through to the flavour rows.
int kind_of_adept_letter(char letter) {
    letter = ascii_upper(letter);
    for (const OtherKind& k : kOtherKinds)
        if (k.adept_letter && k.adept_letter == letter) return k.kind;
    // The first row of a letter: Ignore's files go by Normal's letter.
    for (const FlavourInfo& f : kFlavours)
        if (f.letter == letter) return f.flow_kind;
    return 0;
}

bool kind_is_flow(int kind) {
    for (const FlavourInfo& f : kFlavours)
        if (f.flow_kind == kind) return true;
    return false;
}

// adept_packet lets the AdeptXBBS packet kind count as a packet too.
bool kind_is_packet(int kind, bool adept_packet) {
    if (adept_packet && kind == KIND_PACKET_MAIL) return true;
    for (const FlavourInfo& f : kFlavours)
        if (f.packet_kind == kind) return true;
    return false;
}

// nullptr for Request, Progress and unknown kinds, whose word is empty or absent.
const char* kind_flavour_word(int kind) {
    if (const FlavourInfo* f = flavour_of_kind(kind)) return f->word;
    const OtherKind* k = other_kind(kind);
    return k && k->word[0] ? k->word : nullptr;
}

// The flow kind of a flavour holds files and its packet kind holds mail. An unknown kind gives "".
const char* kind_contents(int kind) {
    if (const FlavourInfo* f = flavour_of_kind(kind))
        return f->flow_kind == kind ? "Files" : "Mail";
    const OtherKind* k = other_kind(kind);
    return k ? k->contents : "";
}

// Unknown kinds take Normal's colour slot.
uint8_t kind_colour_slot(int kind) {
    if (const FlavourInfo* f = flavour_of_kind(kind)) return f->colour_slot;
    const OtherKind* k = other_kind(kind);
    return k ? k->colour_slot : uint8_t{OB_NORMAL};
}
