// Every change Pelto makes to the mailer's outbound: file requests, files
// to send, polls, flavour changes and routing of mail and files through
// another node, in the layout the configuration selects. Names come from
// naming.h, packet copying from netmail/packet.h, busy flags from busy.h.
// Each operation holds the busy flag of every node whose packet or flow
// file it writes (BinkleyTerm layout).
#pragma once
#include <string>

#include "outbound/flowline.h"
#include "outbound/naming.h"
#include "platform/file.h"

// Where request_add or attach_add put a line, so that a caller whose later
// step fails can take it back with fs_undo_append.
struct OutboundLine {
    std::string path;
    long old_length = -1;  // -1: the file was created for the line
};

// A text as a list shows it: every control character escaped ("\n",
// "\r", "\t", "\x01"), so a name that holds one is seen for what it is.
std::string outbound_visible(const std::string& text);

// Appends a request line (CR LF) to the address's request list and logs
// "Creating file request : %s". A last line left without its line end
// gets one first. A request holding a control character is refused. 0 when
// added (and `added` filled), 1 when not.
int request_add(const FtnAddress* address, const char* request, OutboundLine* added = nullptr);

// Option bits of attach_add (the TFS and KFS bits of the packer's kludge
// flags; the route file passes the flavour, whose Ignore bit selects NLO).
enum : unsigned {
    ATTACH_IGNORE = 0x40,    // use the Ignore flow file
    ATTACH_TRUNCATE = 0x08,  // truncate after sending ("#", AdeptXBBS "~")
    ATTACH_DELETE = 0x04,    // delete after sending ("^")
};
// Appends `line` (with its prefix) and a line feed to the address's flow
// file of the flavour, a line feed first when the last line lacks one. A
// line holding a control character (below 0x20) is refused: it would end
// early and start a line of its own. 0 when added (and `added` filled), 1
// when not.
int attach_add(const FtnAddress* address, const char* line, Flavour flavour, unsigned options,
               OutboundLine* added = nullptr);

// Creates the point directory of a point address (BinkleyTerm layout), as
// the mailers do when a point is first sent files. 0 when it exists now or
// nothing is needed (a node, AdeptXBBS layout), 1 when it cannot be made.
int outbound_make_point_dir(const FtnAddress* address);

// What poll_create did: made the flow file `path`, or found mail waiting
// in `path` (the mailer calls anyway); on failure `why` says why.
struct PollResult {
    bool waiting = false;
    std::string path;
    std::string why;
};
// Makes sure a flow file of the flavour exists (BinkleyTerm: or any packet).
// 0 when the mailer will call, 1 when the flow file could not be made (no
// name for the address, no point directory, or the create failed).
int poll_create(const FtnAddress* address, Flavour flavour, PollResult* result = nullptr);

// Appends the flow file `source` to `target` and deletes `source` once the
// copy is complete and flushed. 0 done, 1 when the names are equal (nothing
// done), 2 failed: `source` is left as it was and `target` cut back.
int flow_merge(const char* source, const char* target);

// What moving one outbound file did. `done`: it now lives at `path` (the
// new name, or the same name when there was nothing to move). Otherwise it
// stays at `path`, the old name, and `failure` is the failure (already
// logged); its errno is 0 when the file was left on purpose (no name for
// it, a waiting file request).
struct OutboundMove {
    bool done = false;
    std::string path;
    FsFailure failure;
};

// Gives one outbound file another flavour (rename, or merge into an existing
// file of the new name); `mail` 1 for a packet, 0 for a flow file.
OutboundMove flavour_change_file(const char* path, Flavour flavour, int mail);

// Moves the packet `source` into the packet `target` of `address` (header
// readdressed when `target` is new, else merged). A BinkleyTerm source with
// a waiting request list stays (`request_waits`). Done when moved, or when
// `source` is `target`.
struct PacketRedirect : OutboundMove {
    bool request_waits = false;
};
PacketRedirect packet_redirect(const char* source, const char* target, const FtnAddress* address);

// Routing through `via` with `flavour`: Normal packets (route_mail_via) or
// Normal flow files (route_files_via) of every node matching `pattern`.
void route_mail_via(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour);
void route_files_via(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour);

// Gives the flow files and packets of flavour `from` of every address
// matching `pattern` the flavour `to`.
void flavour_change_node(const FtnAddress* pattern, Flavour from, Flavour to);
