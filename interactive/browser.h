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

// The browser's state while it runs.
struct BrowserState {
    OutboundEntry* list;                // the current scan, owned
    std::vector<OutboundEntry*> index;  // position i holds the entry with index i
    int current;                        // position under the bar
    int row;                            // the bar's row in the list window, 0-14
    int last;                           // position of the last entry, -1 when empty
    bool ask_first;                     // deletions ask for confirmation
};
extern BrowserState browser;

enum { BROWSER_ROWS = 15 };

// Names of an address from the nodelist, "Unknown" when not listed (the
// scan's lookup).
void browser_names(const FtnAddress* address, char* board_name, char* sysop_name);

// The text and colour byte under which an entry of the kind is shown.
std::string kind_text(int kind);
uint8_t kind_colour(int kind);

void outbound_browser();
// The screen's pieces: the list (scan and index), the two windows, one key.
// browser_key returns false when the key leaves the browser.
void browser_open();
bool browser_key(uint16_t key);
void browser_close();

void index_entries(OutboundEntry* list);
void draw_entry(const OutboundEntry* entry, int row, bool highlighted);
// Draws up to 15 entries from position `first`; the position after the last
// one drawn, or -1 when the list ended on this page.
int draw_page(int first);
void move_bar(uint16_t key);
// 1 when the current entry was deleted (and unlinked), 0 when not.
int delete_entry();
void check_marked_files(const OutboundEntry* entry);
void change_entry_flavour();
// 1 when it tried to move the entry's file (the list is then read again).
int redirect_entry();
void view_entry(OutboundEntry* entry);
