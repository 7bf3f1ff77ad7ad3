// The screens of the interactive manager, one entry function each: the
// actions of the main menu and the viewers the outbound browser opens for
// the entry under its bar. Each screen lives in its own file.
#pragma once

struct Form;
struct OutboundEntry;
struct Session;

// Main menu actions.
void outbound_browser(Session& session);  // Goto Outbound
void message_entry(Session& session);     // Enter Message
void attach_files(Session& session);      // File Attach
void request_files(Session& session);     // Request Files
void poll_node(Session& session);         // Poll Node
void node_editor(Session& session);       // Node Edit
void directories_menu(Session& session);  // Directories
void create_progress(Session& session);   // Progress

// Viewers of one outbound entry. A viewer may rename the file (it then
// stores the new name in the entry's path) or remove it.
void view_attaches(OutboundEntry* entry);    // flow files
void view_requests(OutboundEntry* entry);    // request lists
void progress_screen(OutboundEntry* entry);  // progress files
void packet_viewer(OutboundEntry* entry);    // mail packets

// The nodelist browser, the F2 key of the address entry. Afterwards the
// session's address_picked tells whether a system was picked into its
// last_address. When it runs inside the address entry (`entry`, else null)
// and a zone was chosen, it ends that form (form_cancel).
void browse_nodelist(Session& session, Form* entry = nullptr);
