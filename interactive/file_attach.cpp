// Request Files and File Attach. Requests are typed one name at a time into
// the destination's request list, then a crash poll makes the mailer call.
// File Attach lists a directory in a selection list: files are marked (to
// be truncated or deleted after sending, if asked), directories entered,
// and one flow-file line is written per marked file. Names of any length
// are listed and attached whole; a directory of any size is listed whole.
// The mask is typed as UTF-8, as Linux names are; flow-file lines carry
// the names as they are on disk.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "outbound/operations.h"
#include "platform/codepage.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/form.h"
#include "tui/pick.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum : uint16_t { KEY_ALT_T = 0x1400, KEY_ALT_D = 0x2000, KEY_ALT_A = 0x1E00 };
enum { NAME_COLUMNS = 12, LINE_EXTRA = 26, LINE_WIDEST = 74, MASK_ROOM = 58 };
static_assert(sizeof Session{}.last_attach_mask == field_utf8_room(MASK_ROOM));

struct Listed {
    std::string name;
    long long size;  // -1 for a directory
    bool selected;
    char mode;  // ' ', FLOW_TRUNCATE or FLOW_DELETE after sending
};

struct Selection {
    std::vector<Listed> lines;
    std::string dir;  // with its trailing "/"
    std::string pattern;
    long long total_bytes = 0, selected_bytes = 0;
    int selected_files = 0;
    int name_columns = NAME_COLUMNS;
    bool select_all = false, truncate = false, remove = false, accept = false;
    FtnAddress address{};
    int flavour = 0;
    Window* outer = nullptr;
    Window* panel = nullptr;
    StatusKeys status{};
    Session* session = nullptr;  // keeps the mask of the directory entered last
};

// No plain character is a key of the list: every one typed finds a name.
const char kSelectionKeys[] =
    " Enter Mark  Alt-T/D Trunc/Del  Alt-A All  ^Enter/F10 Save  a-z Find  Esc Back";

std::string mask_of(const Selection& s) { return s.dir + s.pattern; }

// The directory part (with its "/") and the pattern of a mask; a relative
// mask is taken from the working directory, since the mailer needs whole
// paths in the flow file. The directory is found ignoring case, as the
// listing finds it, and kept as it is on disk: the mailer looks for the
// path exactly as the flow file has it.
void split_mask(const std::string& mask, Selection* s) {
    std::string whole = mask;
    if (whole.rfind("./", 0) == 0) whole = whole.substr(2);
    if (whole.empty() || whole[0] != '/') whole = fs_cwd() + "/" + whole;
    size_t slash = whole.rfind('/');
    s->dir = whole.substr(0, slash + 1);
    s->pattern = whole.substr(slash + 1);
    std::string real;
    if (slash > 0 && fs_resolve(whole.substr(0, slash).c_str(), real)) s->dir = real + "/";
}

// A mask the mask field can show and give back as it is: UTF-8 without
// control characters, in at most MASK_ROOM characters. A directory whose
// name is not UTF-8 is reached through the list, not typed.
bool typeable_mask(const std::string& mask) {
    return utf8_display_name(mask) == mask && utf8_length(mask) <= MASK_ROOM;
}

int line_width(const Selection& s) { return s.name_columns + LINE_EXTRA; }

// A name as the screens show it: UTF-8 as it is, other bytes as "\xNN"
// (utf8_display_name), in at most `columns` characters. A name too long for
// the screen is shown with its middle left out; it is still attached whole.
std::u32string shortened(const std::string& name, int columns) {
    std::u32string chars = charset_decode(Charset::UTF_8, utf8_display_name(name));
    size_t room = static_cast<size_t>(columns);
    if (chars.size() > room) {
        size_t head = (room - 3) / 2, tail = room - 3 - head;
        chars = chars.substr(0, head) + U"..." + chars.substr(chars.size() - tail);
    }
    return chars;
}

std::string shortened_name(const std::string& name, int columns) {
    return utf8_from(shortened(name, columns));
}

// The same padded to exactly `columns` characters, for the list.
std::string fitted_name(const std::string& name, int columns) {
    std::u32string chars = shortened(name, columns);
    chars.append(static_cast<size_t>(columns) - chars.size(), U' ');
    return utf8_from(chars);
}

// A name with a control character would end its flow-file line early and
// start one of its own: it is shown escaped and cannot be selected.
bool unsendable(const Listed& l) {
    return std::any_of(l.name.begin(), l.name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The list line of `l` in UTF-8 (the list draws it by characters).
std::string line_text(const Selection& s, const Listed& l) {
    std::string name = fitted_name(l.name, s.name_columns);
    char text[64];
    if (l.size < 0) return "              " + name;
    snprintf(text, sizeof text, "      %12lld   ", l.size);
    std::string line = "     " + name + text;
    line[1] = l.mode;
    if (l.selected) {
        line[3] = '\x10';
        line[line.size() - 2] = '\x11';
    }
    return line;
}

int list_directory(Selection* s) {
    s->lines.clear();
    s->total_bytes = s->selected_bytes = 0;
    s->selected_files = 0;
    DirEntry e{};
    e.handle = -1;
    std::string mask = mask_of(*s);
    for (int r = dir_first(mask.c_str(), &e, DIR_ATTR_DIRECTORY); r == 0; r = dir_next(&e)) {
        FsStat st{};
        std::string path = s->dir + e.name;
        bool file = fs_stat(path.c_str(), st) && !st.is_dir;
        long long size = file ? static_cast<long long>(st.size) : -1;
        if (file) s->total_bytes += size;
        s->lines.push_back({e.name, size, false, ' '});
    }
    dir_close(&e);
    // Directories first ("." and ".." before the others), then the files,
    // each group in the byte order of the names.
    std::stable_sort(s->lines.begin(), s->lines.end(), [](const Listed& a, const Listed& b) {
        if ((a.size < 0) != (b.size < 0)) return a.size < 0;
        bool a_dots = a.name == "." || a.name == "..", b_dots = b.name == "." || b.name == "..";
        if (a_dots != b_dots) return a_dots;
        return a.name < b.name;
    });
    size_t longest = NAME_COLUMNS;
    for (const Listed& l : s->lines)
        longest = std::max(longest, utf8_length(utf8_display_name(l.name)));
    s->name_columns = static_cast<int>(std::min<size_t>(longest, LINE_WIDEST - LINE_EXTRA));
    return static_cast<int>(s->lines.size());
}

void commit_selection(Selection* s) {
    for (const Listed& l : s->lines) {
        if (!l.selected || l.size < 0) continue;
        std::string line = s->dir + l.name;
        line = flow_line_make(l.mode, line);  // the modes are the flow-line actions
        // The flavour's low byte carries the Ignore option.
        if (attach_add(&s->address, line.c_str(), static_cast<Flavour>(s->flavour),
                       static_cast<unsigned>(s->flavour) & 0xFF) != 0)
            message_boxf_utf8(" Can't attach %s: %s ", utf8_display_name(l.name).c_str(),
                              fs_last_error() ? fs_reason().c_str() : "flow file not written");
    }
    s->lines.clear();
}

// The title: the mask (a path, shown as UTF-8) and the address.
std::u32string title_of(const Selection& s) {
    std::u32string mask = charset_decode(Charset::UTF_8, utf8_display_name(mask_of(s)));
    char tail[48];
    snprintf(tail, sizeof tail, " for %d:%d/%d.%d ]", s.address.zone, s.address.net, s.address.node,
             s.address.point);
    size_t room = 70 - strlen(tail) - 2;
    if (mask.size() > room) mask = U"..." + mask.substr(mask.size() - (room - 3));
    return U"[ " + mask + charset_decode(Charset::CP437, tail);
}

void open_windows(Selection* s) {
    s->outer = win_open({.at = {4, 23, 2, 78},
                         .attribute = ui_colour(COL_QUERY_TEXT),
                         .border = {1, ui_colour(COL_QUERY_BORDER)},
                         .shadow = {2, 8}});
    // Centred in the top frame line, as a window title is.
    std::u32string title = title_of(*s);
    win_border_text_unicode(title, 1, (76 - static_cast<int>(title.size())) / 2,
                            ui_colour(COL_QUERY_BORDER));
    s->panel = nullptr;
    if (line_width(*s) > 38) return;  // the list covers the panel's place
    s->panel = win_open({.at = {5, 22, 41, 77}, .attribute = ui_colour(COL_QUERY_TEXT)});
    uint8_t headings = ui_colour(COL_HEADINGS);
    const char* labels[] = {
        nullptr,
        nullptr,
        "Total Bytes    : ",
        "Total Files    : ",
        nullptr,
        "Selected Bytes : ",
        "Selected Files : ",
        nullptr,
        nullptr,
        "Cursor/PgUp : Move selection",
        "Enter       : Toggle select",
        "Alt-A       : Select All",
        "Alt-T       : Trunc sent file",
        "Alt-D       : Delete sent file",
        "^Enter/F10  : Accept selection",
        "Esc         : Exit - No action",
    };
    for (int row = 0; row < 16; ++row)
        if (labels[row]) win_puts_at(4, row, headings, labels[row]);
}

void close_windows(Selection* s) {
    if (s->panel) win_close();
    win_close();
    s->outer = s->panel = nullptr;
}

void show_counters(Selection* s) {
    uint8_t text = ui_colour(COL_QUERY_TEXT);
    if (s->panel) {
        win_raise(s->panel);
        win_printf_at(21, 2, text, "%-12lld", s->total_bytes);
        win_printf_at(21, 3, text, "%-12d", static_cast<int>(s->lines.size()));
        win_printf_at(21, 5, text, "%-12lld", s->selected_bytes);
        win_printf_at(21, 6, text, "%-12d", s->selected_files);
        return;
    }
    // Wide lines: the counters stand in the bottom frame line instead.
    win_raise(s->outer);
    char line[80];
    snprintf(line, sizeof line, " %lld bytes in %d, selected %lld bytes in %d files ",
             s->total_bytes, static_cast<int>(s->lines.size()), s->selected_bytes,
             s->selected_files);
    std::string frame(72, '\xC4');
    win_border_text(frame.c_str(), 2, 2, ui_colour(COL_QUERY_BORDER));
    win_border_text(line, 2, 2, ui_colour(COL_QUERY_BORDER));
}

int run_list(Selection* s, int bar) {
    s->select_all = s->truncate = s->remove = s->accept = false;
    int width = line_width(*s);
    PickList* list = pick_create(
        {.window = {.at = {5, 22, 3, 3 + width}, .attribute = ui_colour(COL_QUERY_TEXT)},
         .bar_attribute = ui_colour(COL_INPUT_LINE),
         .line_width = width});
    if (!list) return -1;
    // Each operation notes what it asks for and ends the list's run; the
    // selection screen acts on it.
    auto ends_with = [s, list](bool Selection::*request, bool accept) {
        return [s, list, request, accept] {
            s->*request = true;
            if (accept)
                pick_accept(list);
            else
                pick_cancel(list);
        };
    };
    pick_hotkey(list, KEY_ALT_T, ends_with(&Selection::truncate, true));
    pick_hotkey(list, KEY_ALT_D, ends_with(&Selection::remove, true));
    pick_hotkey(list, KEY_ALT_A, ends_with(&Selection::select_all, true));
    pick_hotkey(list, KEY_CTRL_ENTER, ends_with(&Selection::accept, false));
    pick_hotkey(list, KEY_F10, ends_with(&Selection::accept, false));
    pick_set_utf8(list);
    pick_set_typeahead(list, [s](const char* typed, bool found) {
        status_line_pick_typed(s->status, typed, found);
    });
    for (size_t i = 0; i < s->lines.size(); ++i) {
        pick_add(list, line_text(*s, s->lines[i]).c_str(), static_cast<int>(i),
                 static_cast<int>(i) == bar);
        pick_set_find(list, s->lines[i].name.c_str());
    }
    int chosen = pick_run(list) == KEY_ENTER ? pick_chosen(list) : -1;
    pick_free(list);
    return chosen;
}

// Enters the directory `name` of the list; false when the new one lists nothing.
bool change_directory(Selection* s, const std::string& name) {
    if (name == "..") {
        if (s->dir.size() > 1) {
            size_t slash = s->dir.rfind('/', s->dir.size() - 2);
            s->dir = s->dir.substr(0, slash + 1);
        }
    } else if (name != ".") {
        s->dir += name + "/";
    }
    std::string mask = mask_of(*s);
    if (typeable_mask(mask))
        snprintf(s->session->last_attach_mask, sizeof s->session->last_attach_mask, "%s",
                 mask.c_str());
    close_windows(s);
    int found = list_directory(s);
    open_windows(s);
    return found > 0;
}

void select_files(Session& session, const char* mask, const FtnAddress* address, int flavour) {
    Selection s;
    s.session = &session;
    s.address = *address;
    s.flavour = flavour;
    split_mask(mask, &s);
    if (list_directory(&s) == 0) return;
    s.status = StatusKeys{status_line_open(kSelectionKeys), kSelectionKeys};
    open_windows(&s);
    show_counters(&s);
    int bar = 0;
    for (;;) {
        int p = run_list(&s, bar);
        if (p < 0) break;
        Listed& line = s.lines[static_cast<size_t>(p)];
        bool flag = s.truncate || s.remove;
        int next = (p + 1) % static_cast<int>(s.lines.size());
        if (line.size < 0 && !flag && !s.select_all) {
            commit_selection(&s);
            std::string name = line.name;
            if (!change_directory(&s, name)) {
                s.accept = false;
                break;
            }
            bar = 0;
        } else if (s.select_all) {
            s.selected_files = 0;
            s.selected_bytes = 0;
            int refused = 0;
            for (Listed& l : s.lines) {
                if (l.size < 0) continue;
                if (unsendable(l)) {
                    ++refused;
                    continue;
                }
                l.selected = true;
                ++s.selected_files;
                s.selected_bytes += l.size;
            }
            if (refused)
                message_boxf(
                    " %d name(s) with control characters not selected: they cannot be sent ",
                    refused);
            bar = p;
        } else if (line.size >= 0 && !line.selected && unsendable(line)) {
            message_boxf_utf8(" %s: a name with a control character cannot be sent ",
                              shortened_name(line.name, 40).c_str());
            bar = p;
        } else if (line.size >= 0 && (!line.selected || flag)) {
            if (s.truncate) line.mode = 'T';
            if (s.remove) line.mode = 'D';
            if (!line.selected) {
                line.selected = true;
                ++s.selected_files;
                s.selected_bytes += line.size;
            }
            bar = next;
        } else if (line.size >= 0) {
            line.selected = false;
            line.mode = ' ';
            --s.selected_files;
            s.selected_bytes -= line.size;
            bar = next;
        } else {
            bar = next;
        }
        show_counters(&s);
    }
    if (s.accept) commit_selection(&s);
    close_windows(&s);
    win_close();  // the status line
}

// Cuts a request at the first blank that is not followed by "!" (a request
// may carry a password as "name !password").
void cut_request(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == ' ' && p[1] != '!') {
            *p = '\0';
            return;
        }
}

void trim_blanks(char* text) {
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// 0 with a name (or a mask) in `buffer` (field_utf8_room(MASK_ROOM)
// bytes), 1 when the operator gave nothing or pressed Esc. A mask is UTF-8
// and keeps its blanks: Linux directory names may hold them. A requested
// name stays in the PC code page, as the systems asked for files expect.
int enter_file_name(char* buffer, bool mask_mode) {
    win_open({.at = {12, 15, 3, 78},
              .attribute = ui_colour(COL_QUERY_TEXT),
              .border = {1, ui_colour(COL_QUERY_BORDER)},
              .shadow = {2, 8},
              .title = mask_mode ? " File Mask " : " File Name "});
    if (!mask_mode) buffer[0] = '\0';
    win_clear();
    win_puts(" File name : ");
    const std::string any(MASK_ROOM, '?');
    uint16_t key = field_edit(any.c_str(), buffer, 13, 0, ui_colour(COL_QUERY_TEXT),
                              FIELD_REPLACE | (mask_mode ? FIELD_UNICODE : 0), nullptr);
    win_close();
    if (key != KEY_ENTER) return 1;
    if (mask_mode)
        trim_blanks(buffer);
    else
        cut_request(buffer);
    return buffer[0] ? 0 : 1;
}

// The address dialog of both screens, its status box then naming the
// destination; false when cancelled.
bool ask_files_destination(Session& session, const char* task, FtnAddress* address,
                           bool confirm_first) {
    char text[160];
    snprintf(text, sizeof text, " %s ", task);
    if (!ask_destination(session, text, address, confirm_first)) return false;
    win_close();
    snprintf(text, sizeof text, " %s for : %d:%d/%d.%d@%s ", task, address->zone, address->net,
             address->node, address->point, address->domain);
    status_box(text);
    return true;
}

}  // namespace

void request_files(Session& session) {
    hide_main_menu();
    FtnAddress address{};
    if (!ask_files_destination(session, "Creating file request", &address, true)) return;
    int given = 0;
    char name[field_utf8_room(MASK_ROOM)];
    while (enter_file_name(name, false) == 0) {
        if (request_add(&address, name) != 0) {
            message_boxf(" Can't add %s to the request list: %s ", name,
                         fs_last_error() ? fs_reason().c_str() : "not written");
            continue;
        }
        ++given;
    }
    if (given) {
        // The request goes out when the mailer calls: say whether it will.
        std::string requested = std::to_string(given) + " requested";
        poll_and_report(&address, requested.c_str(), " %s, but no poll: %s ",
                        " %s: mail is waiting, the mailer will call ", " %s: poll made ");
    }
    win_close();
    win_close();
}

void attach_files(Session& session) {
    hide_main_menu();
    FtnAddress address{};
    if (!ask_files_destination(session, "Creating file attach", &address, false)) return;
    if (!confirm_address(&address)) {
        win_close();
        win_close();
        return;
    }
    int flavour = choose_flavour();
    if (flavour < 0) {
        win_close();
        win_close();
        return;
    }
    char* last_mask = session.last_attach_mask;
    size_t room = sizeof session.last_attach_mask;
    if (!last_mask[0]) {
        std::string mask = fs_cwd() + "/*";
        snprintf(last_mask, room, "%s", typeable_mask(mask) ? mask.c_str() : "*");
    }
    char mask[field_utf8_room(MASK_ROOM)];
    snprintf(mask, sizeof mask, "%s", last_mask);
    if (enter_file_name(mask, true) == 0) {
        snprintf(last_mask, room, "%s", mask);
        select_files(session, mask, &address, flavour);
    }
    win_close();
    win_close();
}
