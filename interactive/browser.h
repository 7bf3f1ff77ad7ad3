// The outbound browser: one line per file waiting in the outbound, a bar
// moved over them, and on the entry under the bar: view, delete (with the
// truncate-and-delete check of flow files), change flavour, redirect. The
// list has no fixed size: an outbound of thousands of files is browsed as
// one of fifty.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "outbound/scan.h"
#include "tui/typeahead.h"

struct Session;
struct Window;

// The browser's state while it runs, owned by the one who runs it
// (outbound_browser, or a test that feeds it keys).
struct BrowserState {
    OutboundEntry* list = nullptr;      // the current scan, owned
    std::vector<OutboundEntry*> index;  // position i holds the entry with index i
    int current = 0;                    // position under the bar
    int row = 0;                        // the bar's row in the list window, 0-14
    int last = -1;                      // position of the last entry, -1 when empty
    bool ask_first = true;              // deletions ask for confirmation
    Window* status = nullptr;           // the status line while the browser is open
    TypeAhead typed;                    // an address typed to go to
    Session* session = nullptr;         // for the address entry of a redirect
};

enum { BROWSER_ROWS = 15 };

// Names of an address from the nodelist, "Unknown" when not listed (the
// scan's lookup).
void browser_names(const FtnAddress* address, char* board_name, char* sysop_name);

// The text and colour byte under which an entry of the kind is shown.
std::string kind_text(int kind);
uint8_t kind_colour(int kind);

void outbound_browser(Session& session);
// The screen's pieces: the list (scan and index), the two windows, one key.
// browser_key returns false when the key leaves the browser.
void browser_open(BrowserState& browser, Session& session);
bool browser_key(BrowserState& browser, uint16_t key);
void browser_close(BrowserState& browser);

void index_entries(BrowserState& browser, OutboundEntry* list);
void draw_entry(const OutboundEntry* entry, int row, bool highlighted);
// Draws up to 15 entries from position `first`; the position after the last
// one drawn, or -1 when the list ended on this page.
int draw_page(const BrowserState& browser, int first);
void move_bar(BrowserState& browser, uint16_t key);
// 1 when the current entry was deleted (and unlinked), 0 when not.
int delete_entry(BrowserState& browser);
void check_marked_files(const OutboundEntry* entry);
void change_entry_flavour(BrowserState& browser);
// 1 when it tried to move the entry's file (the list is then read again).
int redirect_entry(BrowserState& browser);
void view_entry(BrowserState& browser, OutboundEntry* entry);
