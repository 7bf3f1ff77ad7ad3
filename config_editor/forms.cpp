// plconfig's four forms: general items, the domain pages, the address list
// pages and the logging switches. Each edits the records in memory; the
// file is written only by Save/Exit.
//
// A stored value longer than its field (a 127-character path in a 48-column
// field, a 40-character address domain) is shown cut, but kept whole unless
// the user changes the field: looking at a form never shortens a setting.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config_editor/editor.h"
#include "tui/form.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum { FORM_EDIT_ATTR = 113, FIELD_OPTIONS = FIELD_REPLACE, PAGES = 10 };
enum { DOMAINS_PER_PAGE = 12, ADDRESSES_PER_PAGE = 30 };

// How a page was left: PgUp, PgDn, accepted (Ctrl+Enter or F10, Enter on
// the last field) or Esc.
enum class PageExit { up, down, accepted, escaped };

// The form of one page and the way its PgUp and PgDn hot keys leave it.
struct Page {
    Form form;
    int move = 0;  // -1 PgUp, 1 PgDn, 0 neither
};

// Runs the page form begun by the caller with the two paging hot keys.
PageExit run_page(Page& page) {
    form_hotkey(page.form, KEY_PGUP, [&page] {
        page.move = -1;
        form_accept(page.form);
    });
    form_hotkey(page.form, KEY_PGDN, [&page] {
        page.move = 1;
        form_accept(page.form);
    });
    page.move = 0;
    int accepted = form_run(page.form);
    if (!accepted) return PageExit::escaped;
    if (page.move < 0) return PageExit::up;
    if (page.move > 0) return PageExit::down;
    return PageExit::accepted;
}

int next_page(int page, PageExit exit) {
    if (exit == PageExit::up) return page > 0 ? page - 1 : 0;
    return page < PAGES - 1 ? page + 1 : PAGES - 1;
}

// Shows page after page, from the first, until one is left by anything but
// PgUp or PgDn; how that page was left comes back.
template <typename EditPage>
PageExit run_pages(EditPage edit_page) {
    int page = 0;
    for (;;) {
        PageExit exit = edit_page(page);
        if (exit != PageExit::up && exit != PageExit::down) return exit;
        page = next_page(page, exit);
    }
}

// A list split into the pages of a form: `per_page` items on each of the
// pages; items after the last page are kept as they are.
template <typename Item>
struct PagedList {
    std::array<std::vector<Item>, PAGES> pages;
    std::vector<Item> rest;

    void add(const Item& item, size_t index, size_t per_page) {
        size_t page = index / per_page;
        (page < PAGES ? pages[page] : rest).push_back(item);
    }
    // Every item, in the order of the pages.
    template <typename Take>
    void each(Take take) const {
        for (const auto& list : pages)
            for (const Item& item : list) take(item);
        for (const Item& item : rest) take(item);
    }
};

// A row of a page and the item it showed, if any: the fields keep what the
// user typed, the item what was there before.
template <typename Item>
struct PageRow {
    bool shows_item;
    Item item;
};

// Fills a page's rows with its items; rows past the last item stay empty.
template <typename Row, size_t Rows, typename Item>
void show_rows(std::array<Row, Rows>& rows, const std::vector<Item>& items) {
    for (size_t r = 0; r < Rows && r < items.size(); ++r) {
        rows[r].shows_item = true;
        rows[r].item = items[r];
        rows[r].show();
    }
}

// A field's text and what it showed when the form was built.
template <size_t Width>
struct FieldText {
    char text[Width + 1];
    char shown[Width + 1];

    void set(const char* value) {
        size_t length = strnlen(value, Width);  // a longer value is shown cut
        memcpy(text, value, length);
        text[length] = '\0';
        memcpy(shown, text, sizeof shown);
    }
    bool changed() const { return strcmp(text, shown) != 0; }
    // Stores the text into `stored` when the user changed it.
    void store(char* stored, size_t size) const {
        if (changed()) snprintf(stored, size, "%s", text);
    }
};

bool row_used(const char* text) { return text[0] != '\0' && text[0] != ' '; }

// The window of a form: framed in style `border`, in plconfig's frame
// colour, with a shadow and the title in the frame.
void open_form_window(WindowRect at, int32_t attribute, int border, const char* title) {
    win_open({.at = at,
              .attribute = attribute,
              .border = {border, 30},
              .shadow = {2, 8},
              .title = title});
}

// General configuration form.

const char* general_help(int32_t id) {
    switch (id) {
    case 0: return " Where the *.MSG format netmail is kept";
    case 1: return " Where the Version 7 Nodelist indexes are kept";
    case 7: return " Directory for AdeptXBBS attaches and packets.  (AdeptXBBS only)";
    case 2: return " Full name of Logfile Pelto is to use";
    case 3: return " Name of the System Operator";
    case 8: return " Are you running an Adept system?  ('N' for Binkley)";
    case 4: return " Should Pelto PACK pack the message as well as the file for ArcMail";
    case 5: return " Should Pelto PACK pack empty Netmail";
    case 6: return " Sort outbound list by Node - N, or by Type - T ";
    default: return "";
    }
}

// The help of a form's fields, by their ids.
using FieldHelp = const char* (*)(int32_t id);

void add_field(const ConfigEditor& editor, Form& form, int column, int row, int32_t id, char* value,
               const char* tmpl, FieldHelp help) {
    form_field(form, column, row, FIELD_OPTIONS, id, value, tmpl);
    if (help)
        form_field_hooks(form,
                         [&editor, &form, help] { show_help(editor, help(form_field_id(form))); });
}

void set_switch(char* text, uint8_t on) { snprintf(text, 2, "%s", on ? "Y" : "N"); }

// Domain pages.

struct DomainRow : PageRow<DomainEntry> {
    FieldText<3> zone;
    FieldText<8> name;
    FieldText<8> base;
    FieldText<43> outbound;

    void show() {
        char text[8];
        snprintf(text, sizeof text, "%d", item.zone);
        zone.set(text);
        name.set(item.name);
        base.set(item.nodelist);
        outbound.set(item.outbound);
    }
};

const char* domain_help(int32_t id) {
    switch ((id - 10) % 4) {
    case 0: return " Your zone for the given domain";
    case 1: return " The domain name - NO EXTENSION.  E.g. fidonet, not fidonet.org";
    case 2: return " The base name of the V7 index files for this domain.  E.g. NODEX";
    default: return " Base name of directories for mail E.g. C:\\OUTBOUND.  Only Binkley.";
    }
}

PageExit edit_domain_page(ConfigEditor& editor, int page, std::vector<DomainEntry>& entries) {
    editor.changed = true;
    std::array<DomainRow, DOMAINS_PER_PAGE> rows{};
    show_rows(rows, entries);

    open_form_window({4, 22, 1, 77}, 31, 3, "\xB5 Domain Configuration \xC6");
    win_border_text("\xB5 ^Enter/F10 Save \xC6", 0, 51, 30);
    win_border_text("\xB5 PgUp/PgDwn \xC6", 0, 4, 30);
    win_printf("\n     Zone Domain   Base     Binkley Directory\n\n");
    Page form_page;
    Form& form = form_page.form;
    form_begin(form, 27, FORM_EDIT_ATTR);
    for (int r = 0; r < DOMAINS_PER_PAGE; ++r) {
        DomainRow& row = rows[r];
        win_printf(" %3d\n", DOMAINS_PER_PAGE * page + r + 1);
        add_field(editor, form, 5, r + 3, 4 * r + 10, row.zone.text, "000", domain_help);
        add_field(editor, form, 10, r + 3, 4 * r + 11, row.name.text, "llllllll", domain_help);
        add_field(editor, form, 19, r + 3, 4 * r + 12, row.base.text, "FFFFFFFF", domain_help);
        add_field(editor, form, 28, r + 3, 4 * r + 13, row.outbound.text,
                  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", domain_help);
    }
    PageExit exit = run_page(form_page);
    win_close();

    // After Esc the form has put the shown texts back, so the page is
    // rebuilt as it was. A row without a zone is no domain.
    entries.clear();
    for (const DomainRow& row : rows) {
        if (!row_used(row.zone.text)) continue;
        DomainEntry d = row.shows_item ? row.item : DomainEntry{};
        d.next = nullptr;
        if (!row.shows_item || row.zone.changed())
            d.zone = static_cast<int16_t>(atoi(row.zone.text));
        row.name.store(d.name, sizeof d.name);
        row.base.store(d.nodelist, sizeof d.nodelist);
        row.outbound.store(d.outbound, sizeof d.outbound);
        entries.push_back(d);
    }
    return exit;
}

// Address list pages.

struct AddressRow : PageRow<FtnAddress> {
    FieldText<29> text;

    void show() {
        char formatted[128];
        addr_format(formatted, &item, 1);
        text.set(formatted);
    }
};

std::string row_text(const char* value) {
    std::string text = value;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A row that does not read as an address is refused when it is entered,
// with the reason, rather than dropped unseen when the list is saved. The
// forwarding lists may hold patterns (2:250/*); the system address list
// only addresses of single systems.
bool address_row_ok(Page& page, bool take_patterns, const char* value) {
    if (!row_used(value)) return true;
    std::string text = row_text(value);
    FtnAddress a;
    const char* why = "";
    if (addr_parse_whole(text.c_str(), &a, take_patterns, &why)) return true;
    page.move = 0;  // a PgUp or PgDn that tried to leave the page stays here
    char line[96];
    snprintf(line, sizeof line, " %.24s: %s", text.c_str(), why);
    win_open({.at = {10, 13, 6, 74}, .attribute = 0x4F, .border = {1, 0x4E}, .shadow = {2, 8}});
    win_puts_at(0, 0, 0x4F, line);
    kbd_getkey();
    win_close();
    return false;
}

PageExit edit_address_page(ConfigEditor& editor, int page, const char* title, bool take_patterns,
                           std::vector<FtnAddress>& addresses) {
    editor.changed = true;
    std::array<AddressRow, ADDRESSES_PER_PAGE> rows{};
    show_rows(rows, addresses);

    char framed[96];
    snprintf(framed, sizeof framed, "\xB5 %s \xC6", title);
    open_form_window({4, 23, 2, 77}, 27, 3, framed);
    win_border_text("\xB5 ^Enter/F10 Save \xC6", 0, 51, 30);
    win_border_text("\xB5 PgUp/PgDwn \xC6", 0, 3, 30);
    show_help(editor, " Addresses of the form zone:net/node[.point][@domain]");
    Page form_page;
    Form& form = form_page.form;
    form_begin(form, 27, FORM_EDIT_ATTR);
    const char* tmpl = "lllllllllllllllllllllllllllll";
    auto row_ok = [&form_page, take_patterns](const char* value) {
        return address_row_ok(form_page, take_patterns, value);
    };
    for (int r = 0; r < 15; ++r) {
        win_printf_at(2, r + 1, 31, "%2d", ADDRESSES_PER_PAGE * page + r + 1);
        add_field(editor, form, 6, r + 1, r + 10, rows[r].text.text, tmpl, nullptr);
        form_field_check(form, row_ok);
    }
    for (int r = 0; r < 15; ++r) {
        win_printf_at(38, r + 1, 31, "%d", ADDRESSES_PER_PAGE * page + r + 16);
        add_field(editor, form, 42, r + 1, r + 25, rows[r + 15].text.text, tmpl, nullptr);
        form_field_check(form, row_ok);
    }
    PageExit exit = run_page(form_page);
    win_close();

    addresses.clear();
    for (const AddressRow& row : rows) {
        if (!row_used(row.text.text)) continue;
        if (row.shows_item && !row.text.changed()) {
            addresses.push_back(row.item);
            continue;
        }
        // Every row left reads as an address: the fields' check saw to it.
        FtnAddress a;
        if (addr_parse_whole(row_text(row.text.text).c_str(), &a, take_patterns, nullptr))
            addresses.push_back(a);
    }
    return exit;
}

// Logging form.

struct LogSwitch {
    int row, column;
    uint16_t bit;
    char help[56];
};

const LogSwitch log_switches[] = {
    {1, 15, LOG_SW_CHANGE, " Log attribute changes for file attaches and messages"},
    {2, 15, LOG_SW_ROUTE, " Log messages routed through another system"},
    {3, 15, LOG_SW_FILE_ROUTE, " Log files routed through another system"},
    {4, 15, LOG_SW_FILE_ATT, " Log files attaches"},
    {5, 15, LOG_SW_MSG_CHECK, " Log messages checked for errors"},
    {6, 15, LOG_SW_MSG_PACK, " Log messages packed into outbound area"},
    {7, 15, LOG_SW_POLL, " Log polls created"},
    {8, 15, LOG_SW_REQUEST, " Log file requests created"},
    {10, 29, LOG_SW_DEBUG, " Log everything listed above all the time"},
};
enum { LOG_SWITCHES = sizeof log_switches / sizeof log_switches[0], LOG_FIRST_ID = 30 };

const char* logging_help(int32_t id) {
    int index = id - LOG_FIRST_ID;
    return index >= 0 && index < LOG_SWITCHES ? log_switches[index].help : "";
}

}  // namespace

void cfged_general_form(ConfigEditor& editor) {
    ConfigRecord& c = editor.config;
    editor.changed = true;
    open_form_window({5, 20, 4, 77}, 31, 2, "\xB5 General Configuration \xC6");
    win_border_text("\xB5 ^Enter/F10 Save, Esc Discard \xC6", 0, 35, 30);

    FieldText<48> matrix, nodelist, adept_out, log_file;
    FieldText<38> name;
    matrix.set(c.matrix_dir);
    nodelist.set(c.nodelist_dir);
    adept_out.set(c.adept_outbound);
    log_file.set(c.log_file);
    name.set(c.operator_name);
    char adept[2], arcmail[2], empty[2], sort[2] = {c.sort_order, '\0'};
    set_switch(adept, c.adept);
    set_switch(arcmail, c.pack_arcmail);
    set_switch(empty, c.pack_empty);

    for (const char* label :
         {"\n Matrix Message Dir : ", "\n Nodelist Directory : ", "\n Adept Outbound     : ",
          "\n Logfile            : \n", "\n Sysop Name         :\n",
          "\n AdeptXBBS ?             :", "\n Pack arcmail messages   :",
          "\n Pack Empty Netmail      :", "\n Sort by Node or by Type :"})
        win_puts(label);

    const char* path = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    Form form;
    form_begin(form, 27, FORM_EDIT_ATTR);
    add_field(editor, form, 22, 1, 0, matrix.text, path, general_help);
    add_field(editor, form, 22, 2, 1, nodelist.text, path, general_help);
    add_field(editor, form, 22, 3, 7, adept_out.text, path, general_help);
    add_field(editor, form, 22, 4, 2, log_file.text, path, general_help);
    add_field(editor, form, 22, 6, 3, name.text, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
              general_help);
    add_field(editor, form, 27, 8, 8, adept, "Y", general_help);
    add_field(editor, form, 27, 9, 4, arcmail, "Y", general_help);
    add_field(editor, form, 27, 10, 5, empty, "Y", general_help);
    add_field(editor, form, 27, 11, 6, sort, "U", general_help);
    form_run(form);

    // Taken back whatever the outcome: after Esc the form restored them.
    matrix.store(c.matrix_dir, sizeof c.matrix_dir);
    nodelist.store(c.nodelist_dir, sizeof c.nodelist_dir);
    adept_out.store(c.adept_outbound, sizeof c.adept_outbound);
    log_file.store(c.log_file, sizeof c.log_file);
    name.store(c.operator_name, sizeof c.operator_name);
    c.adept = adept[0] == 'Y';
    c.pack_arcmail = arcmail[0] == 'Y';
    c.pack_empty = empty[0] == 'Y';
    if (sort[0] == 'T' || sort[0] == 'N') c.sort_order = sort[0];
    win_close();
}

void cfged_domains(ConfigEditor& editor) {
    ConfigRecord& c = editor.config;
    PagedList<DomainEntry> list;
    size_t index = 0;
    for (const DomainEntry* d = c.domains; d; d = d->next) list.add(*d, index++, DOMAINS_PER_PAGE);
    run_pages([&](int page) { return edit_domain_page(editor, page, list.pages[page]); });

    DomainEntry* old = c.domains;
    c.domains = nullptr;
    while (old) {
        DomainEntry* next = old->next;
        delete old;
        old = next;
    }
    list.each(
        [&](const DomainEntry& d) { cfg_add_domain(&c, d.outbound, d.name, d.nodelist, d.zone); });
}

AddressList* cfged_address_list(ConfigEditor& editor, AddressList* list, const char* title,
                                int sorted) {
    PagedList<FtnAddress> paged;
    size_t index = 0;
    for (const AddressListEntry* e = list ? list->first : nullptr; e; e = e->next)
        paged.add(e->address, index++, ADDRESSES_PER_PAGE);

    PageExit exit = run_pages([&](int page) {
        return edit_address_page(editor, page, title, sorted != 0, paged.pages[page]);
    });
    // Esc on any page discards the changes of every page.
    if (exit == PageExit::escaped) return list;

    AddressList* fresh = alist_create();
    if (!fresh) return list;
    paged.each([&](const FtnAddress& a) { alist_add(fresh, &a, sorted); });
    alist_destroy(list);
    return fresh;
}

void cfged_logging_form(ConfigEditor& editor) {
    editor.changed = true;
    char values[LOG_SWITCHES][2];
    for (int i = 0; i < LOG_SWITCHES; ++i)
        set_switch(values[i], (editor.config.log_switches & log_switches[i].bit) != 0);

    open_form_window({6, 20, 3, 40}, 31, 2, "\xB5 Logging to be used \xC6");
    win_border_text(" ^Enter/F10 Save, Esc Discard ", 0, 2, 30);
    for (const char* label :
         {"\n", "  Change     :\n", "  Route      :\n", "  File Route :\n", "  File Att   :\n",
          "  Msg Check  :\n", "  Msg Pack   :\n", "  Poll       :\n", "  Request    :\n\n",
          "  Debug - All of the above : \n"})
        win_puts(label);
    Form form;
    form_begin(form, 23, FORM_EDIT_ATTR);
    for (int i = 0; i < LOG_SWITCHES; ++i)
        add_field(editor, form, log_switches[i].column, log_switches[i].row, LOG_FIRST_ID + i,
                  values[i], "Y", logging_help);
    form_run(form);

    // Rebuilt from scratch: bits that no field shows are cleared.
    uint16_t switches = 0;
    for (int i = 0; i < LOG_SWITCHES; ++i)
        if (values[i][0] == 'Y') switches |= log_switches[i].bit;
    editor.config.log_switches = switches;
    win_close();
}
