// Outbound names: how an address and a flavour become the name of a packet,
// flow file, request list or busy flag in the BinkleyTerm layout (zone and
// point directories, hexadecimal base names) and the AdeptXBBS layout (one
// directory, letter.zone.net.node.point.domain), and how an address is read
// back out of such a name. Existing names are found whatever their case;
// the operations that change the outbound live in operations.h.
#pragma once
#include <cstdint>
#include <string>
#include "common/address.h"
#include "outbound/flavour.h"

// Size of every path buffer the outbound functions write into.
enum { OUTBOUND_PATH = 320 };

// 1 when the zone directory `base`.%03x exists (any case); `out` receives its
// name (the existing spelling when found). 0 when it does not; -1 when the
// directory holding it cannot be listed (fs_reason says why), so it may be
// there.
int zone_dir_find(int zone, const char* base, char* out);

// BinkleyTerm path of one system's files without extension. 1 when `out`
// holds a name. A point without point directory gives its node's name, or
// 0 when `need_point_dir` is set. An unknown domain or a missing zone
// directory gives 0, and its text to the OutboundNameWatch alive (below).
// A pattern or an address with net and node 0 names no file: 0, and no
// text to the watch (it is no directory failure).
int outbound_base(const FtnAddress* address, char* out, int need_point_dir);
// The same for a pattern as well, for the searches of routing and flavour
// changes: net -1 gives "dir/*", node -1 "dir/NNNN????", point -1
// "pointdir/0000????".
int outbound_pattern(const FtnAddress* address, char* out, int need_point_dir);

// Why no outbound file may be named for the address (a pattern, net and
// node 0), or "" when one may.
std::string outbound_name_refusal(const FtnAddress* address);
// 1 when the current layout can name the address's files; else 0 with the
// reason in `why` (also an unknown domain or a missing zone directory in
// the BinkleyTerm layout). Never ends the run.
int outbound_can_name(const FtnAddress* address, std::string& why);

// outbound_base with the text of an unknown domain or a missing zone
// directory, or of the refusal of a pattern or net and node 0, in `why`
// ("" when the name was formed or only a point directory is missing).
int outbound_base_checked(const FtnAddress* address, char* out, int need_point_dir,
                          std::string& why);
// 1 when the address's base name follows from the configuration alone (a
// node, not a point, in the zone of the first domain's outbound): nothing
// on the disk can change it, so a run may form it once.
int outbound_base_fixed(const FtnAddress* address);

// Catches the text of the first name failure ("Unable to open directory for
// zone 1") of everything run while it lives, also deep inside the outbound
// operations, so a batch run can end with it; watches nest, the innermost
// one is told.
//     OutboundNameWatch names;
//     poll_create(&address, FLAVOUR_CRASH);
//     if (!names.reason.empty()) ...   // the run ends with exit code 1
struct OutboundNameWatch {
    std::string reason;  // empty while no name failed
    OutboundNameWatch();
    ~OutboundNameWatch();
    OutboundNameWatch(const OutboundNameWatch&) = delete;
    OutboundNameWatch& operator=(const OutboundNameWatch&) = delete;

  private:
    std::string* outer_;
};

// `path` up to its last "/" (which is dropped); a path without "/" whole.
void path_parent(const char* path, char* out);

// Full AdeptXBBS path "dir/L.zone.net.node.point.domain" of one system's
// file: 1, or 0 (nothing in `out`) for an address outbound_name_refusal
// refuses.
int adept_name(const FtnAddress* address, char* out, char letter);
// The same for a pattern as well (search patterns); `letter` may be '?'.
// Always 1.
int adept_pattern(const FtnAddress* address, char* out, char letter);

// 'C', 'H' or 'D' when the AdeptXBBS outbound holds such a flow file for the
// address (the first found decides), else 'N'; 0 when the outbound cannot
// be listed (fs_reason says why), so such a flow file may be there.
char adept_flavour(const FtnAddress* address);

// Reads the address back out of the path of an outbound file of the current
// layout. Always 1.
int outbound_parse(const char* path, FtnAddress* out);

// The BinkleyTerm request list beside a node's file: `path` (a base name,
// or a packet or flow file) with the extension REQ.
std::string request_list_of(const std::string& path);

// 1 when the path's name is one the current layout's naming can have
// produced: BinkleyTerm eight hexadecimal digits and a known extension
// (a point's file "0000" and four digits inside an "%04X%04X.PNT"
// directory), AdeptXBBS a known letter, four decimal numbers and a domain
// of name characters. Wildcard searches take nothing else, so a foreign
// file in the outbound is never renamed, merged or moved.
int outbound_name_valid(const char* path);

// Copies text from inside a message (a domain) into a file-name part of at
// most `size` - 1 characters: it ends at the first "/" or control
// character, so such text can never name another directory. adept_name
// applies it to the domain itself.
void outbound_name_part(char* out, const char* text, int size);

// Removes what ended runs left in the outbound directories (each domain's
// outbound, its zone directories and the point directories in them, and
// the AdeptXBBS one): temporary files of processes no longer running, and
// stale busy flags (busy_sweep_stale). Each removal goes to the log.
void outbound_sweep_leftovers();
