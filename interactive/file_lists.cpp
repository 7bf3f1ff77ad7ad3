// The list viewers of the outbound browser for request lists and flow
// files: the lines numbered, with the sizes of the files they name, marked
// for removal by number; the file is then rewritten without the marked
// lines, and the files that removed flow-file lines marked for truncation
// or deletion are offered to be truncated or deleted now. The rewrite holds
// the node's busy flag, keeps lines added since the file was read, and
// replaces the file only once the new one is complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interactive/file_lists.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "outbound/busy.h"
#include "outbound/operations.h"
#include "outbound/scan.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tui/form.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

enum { LIST_ROWS = 8, SHORTEN_AT = 40 };

struct FileLine {
    std::string text;  // without its line end
    std::string size;  // decimal bytes of the file it names, or empty
    bool marked = false;
};

struct Viewer {
    std::vector<FileLine> lines;
    size_t top = 0;  // first line shown
    int marked = 0;  // lines marked now
    bool attach = false;
    Window* list_window = nullptr;
};

std::string read_whole(const char* path, bool* ok) {
    std::string bytes;
    FileHandle f(fs_fopen(path, "rb"));
    *ok = f != nullptr;
    if (!f) return bytes;
    char buffer[8192];
    size_t n;
    while ((n = fs_read(buffer, 1, sizeof buffer, f.get())) > 0) bytes.append(buffer, n);
    if (!feof(f.get())) *ok = false;  // fs_reason says why
    return bytes;
}

}  // namespace

std::vector<std::string> file_list_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        size_t end = first ? bytes.find_first_of("\r\n", at) : bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string text = bytes.substr(at, end - at);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (first && text.empty()) return lines;
        lines.push_back(text);
        at = end + 1;
        if (first && end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
            bytes[end + 1] == '\n')
            ++at;
        first = false;
    }
    return lines;
}

namespace {

// The size of the file a line names: the text as a path, else without its
// first character (a flow-file prefix).
std::string size_of(const std::string& text, long long* total) {
    FsStat st{};
    for (size_t skip = 0; skip < 2 && skip < text.size(); ++skip) {
        if (fs_stat(text.c_str() + skip, st) && !st.is_dir) {
            *total += static_cast<long long>(st.size);
            return std::to_string(st.size);
        }
    }
    return "";
}

}  // namespace

std::string file_list_shortened(const std::string& utf8) {
    // Counted in characters: a name in UTF-8 is cut where a character ends.
    std::u32string text = charset_decode(Charset::UTF_8, utf8);
    if (text.size() <= SHORTEN_AT) return utf8;
    size_t first = text.find(U'/');
    if (first != std::u32string::npos) {
        size_t from = text.size() - SHORTEN_AT + 3 + first;
        size_t next = text.find(U'/', from);
        if (next != std::u32string::npos)
            return utf8_from(text.substr(0, first + 1) + U".../" + text.substr(next + 1));
    }
    return utf8_from(U"..." + text.substr(text.size() - (SHORTEN_AT - 3)));
}

namespace {

// A request line's password (" !secret") is shown as stars: the viewer is
// often open where others can see the screen.
std::string password_hidden(std::string text) {
    size_t bang = text.find(" !");
    if (bang == std::string::npos) return text;
    size_t end = text.find(' ', bang + 2);
    if (end == std::string::npos) end = text.size();
    for (size_t i = bang + 2; i < end; ++i) text[i] = '*';
    return text;
}

void draw_line(const Viewer& v, size_t index, int row) {
    const FileLine& line = v.lines[index];
    uint8_t names = ui_colour(COL_FV_FILE_NAMES), deleted = ui_colour(COL_FV_DELETED);
    char head[16];
    snprintf(head, sizeof head, "%2d : ", static_cast<int>(index + 1));
    // Names show as the UTF-8 they are, other bytes as "\xNN".
    std::string shown = utf8_display_name(v.attach ? line.text : password_hidden(line.text));
    std::string rest = file_list_shortened(shown);
    if (v.attach) {
        char size[16];
        snprintf(size, sizeof size, "%-7s ", line.size.c_str());
        rest = size + rest;
    }
    if (line.marked) {
        win_puts_at(0, row, deleted, head);
        win_puts_at(static_cast<int>(strlen(head)), row, deleted, "* ");
    } else {
        win_puts_at(0, row, names, head);
        win_puts_at(static_cast<int>(strlen(head)), row, names, "  ");
    }
    win_puts_utf8_at(static_cast<int>(strlen(head)) + 2, row, names, rest);
}

void draw_page(const Viewer& v) {
    win_clear();
    for (int row = 0; row < LIST_ROWS && v.top + row < v.lines.size(); ++row)
        draw_line(v, v.top + row, row);
}

size_t bottom_of(const Viewer& v) { return std::min(v.top + LIST_ROWS, v.lines.size()) - 1; }

// Asks for a line number and turns its mark over. The field takes as many
// digits as the highest line number has.
void mark_dialog(Viewer& v) {
    win_open({.at = {11, 14, 20, 41},
              .attribute = ui_colour(COL_HEADINGS),
              .border = {1, ui_colour(COL_QUERY_BORDER)},
              .shadow = {2, 8}});
    win_puts(" Which file : ");
    std::string digits = std::to_string(v.lines.size());
    std::string tmpl(std::max<size_t>(2, digits.size()), '0');
    char value[16] = "";
    if (field_edit(tmpl.c_str(), value, 14, 0, ui_colour(COL_HEADINGS), FIELD_EMPTY, nullptr) ==
        KEY_ENTER) {
        long number = atol(value);
        if (number >= 1 && static_cast<size_t>(number) <= v.lines.size()) {
            FileLine& line = v.lines[static_cast<size_t>(number - 1)];
            line.marked = !line.marked;
            v.marked += line.marked ? 1 : -1;
        }
    }
    win_close();
}

void show_file_list(Viewer& v, const char* title, const OutboundEntry* entry, long long total) {
    win_open({.at = {5, 22, 10, 71},
              .attribute = ui_colour(COL_FV_INFORMATION),
              .border = {2, ui_colour(COL_FV_BORDER)},
              .shadow = {2, 8},
              .title = title});
    char text[160];
    const FtnAddress& a = entry->address;
    snprintf(text, sizeof text, "Node : %d:%d/%d.%d@%s", a.zone, a.net, a.node, a.point, a.domain);
    win_puts_centred(text);
    win_puts("\n");
    snprintf(text, sizeof text, "Board : %s", entry->board_name);
    win_puts_centred(text);
    win_puts("\n");
    snprintf(text, sizeof text, "Sysop : %s", entry->sysop_name);
    win_puts_centred(text);
    win_puts("\n\n");
    if (v.attach) {
        snprintf(text, sizeof text, "  Num   Bytes   File             Total Bytes = %lld\n\n",
                 total);
        win_puts(text);
    } else {
        win_puts("  Num   Request\n\n");
    }
    v.list_window = win_open({.at = {12, 20, 12, 70}, .attribute = ui_colour(COL_FV_FILE_NAMES)});
    v.top = 0;
    draw_page(v);
    for (;;) {
        uint16_t key = kbd_getkey();
        if (key == KEY_ESC || (key & 0xFF) == 'Q' || (key & 0xFF) == 'q') return;
        size_t last = v.lines.size() - 1;
        switch (key) {
        case KEY_UP:
            if (v.top > 0) {
                win_scroll_down();
                --v.top;
                draw_line(v, v.top, 0);
            }
            break;
        case KEY_DOWN:
            if (bottom_of(v) < last) {
                win_scroll_up();
                ++v.top;
                draw_line(v, bottom_of(v), LIST_ROWS - 1);
            }
            break;
        case KEY_PGDN:
            for (int i = 0; i < LIST_ROWS - 1 && bottom_of(v) < last; ++i) ++v.top;
            draw_page(v);
            break;
        case KEY_PGUP:
            for (int i = 0; i < LIST_ROWS - 1 && v.top > 0; ++i) --v.top;
            draw_page(v);
            break;
        case KEY_END:
            while (bottom_of(v) < last) ++v.top;
            draw_page(v);
            break;
        case KEY_HOME:
            v.top = 0;
            draw_page(v);
            break;
        case KEY_DEL:
            mark_dialog(v);
            win_raise(v.list_window);
            draw_page(v);
            break;
        default: break;
        }
    }
}

// A Y/n question in a red box about one file.
bool ask_about(const std::string& name, const char* what, const char* question) {
    win_open({.at = {10, 14, 5, 75}, .attribute = 0x4F, .border = {1, 0x4E}, .shadow = {2, 8}});
    std::u32string text = charset_decode(Charset::UTF_8, " " + utf8_display_name(name) + what);
    if (text.size() > 68) text = U" ..." + text.substr(text.size() - 64);
    win_puts_unicode_at((68 - static_cast<int>(text.size())) / 2, 0, 0x4F, text);
    win_echo_unicode(text + U"\n");
    win_puts("\n");
    win_puts_centred(question);
    uint16_t key = kbd_getkey();
    win_close();
    uint8_t ch = static_cast<uint8_t>(key & 0xFF);
    return ch == 'Y' || ch == 'y' || key == KEY_ENTER;
}

// Writes the file anew without the marked lines. The lines are read again
// under the busy flag: lines another program added since stay, and a file
// that changed otherwise is left alone. 1 when rewritten.
bool rewrite(OutboundEntry* entry, const std::vector<FileLine>& lines, bool attach) {
    BusyHold hold(entry->path);
    if (hold.held == 2) {  // the wait for the mailer's flag was cancelled
        message_boxf(" %s not rewritten: %s ", fs_basename(entry->path).c_str(),
                     fs_reason().c_str());
        return false;
    }
    bool ok = false;
    std::string bytes = read_whole(entry->path, &ok);
    if (!ok) {
        message_boxf(" Can't read %s: %s ", fs_basename(entry->path).c_str(), fs_reason().c_str());
        return false;
    }
    std::vector<std::string> now = file_list_lines(bytes);
    bool same = now.size() >= lines.size();
    for (size_t i = 0; same && i < lines.size(); ++i) same = now[i] == lines[i].text;
    if (!same) {
        message_boxf(" %s changed meanwhile: not rewritten ", fs_basename(entry->path).c_str());
        return false;
    }
    const char* end = attach ? "\n" : "\r\n";
    std::string kept;
    for (size_t i = 0; i < now.size(); ++i)
        if (i >= lines.size() || !lines[i].marked) kept += now[i] + end;
    int error = 0;
    if (kept.empty()) {
        if (fs_remove(entry->path) != 0) error = fs_last_error() ? fs_last_error() : EIO;
    } else {
        if (fs_replace(entry->path, [&](FILE* out) {
                return fs_write(kept.data(), 1, kept.size(), out) == kept.size();
            }) != 0)
            error = fs_last_error() ? fs_last_error() : EIO;
    }
    if (error) {
        message_boxf(" Can't rewrite %s: %s ", fs_basename(entry->path).c_str(),
                     fs_error_text(error).c_str());
        return false;
    }
    if (now.size() == lines.size()) entry_take_stamp(entry);  // nothing unseen in it
    return true;
}

void rewrite_attaches(OutboundEntry* entry, const std::vector<FileLine>& lines) {
    if (!rewrite(entry, lines, true)) return;
    for (const FileLine& line : lines) {
        if (!line.marked || line.text.empty()) continue;
        char action = flow_line_after_send(line.text);
        std::string name = line.text.substr(1);
        int error = 0;
        if (action == FLOW_DELETE) {
            if (ask_about(name, " is marked for deletion.", "Delete file as well? (Y/n) : ") &&
                (error = flow_line_carry_out(line.text)) != 0)
                message_boxf_utf8(" Can't delete %s: %s ",
                                  utf8_display_name(fs_basename(name.c_str())).c_str(),
                                  fs_error_text(error).c_str());
        } else if (action == FLOW_TRUNCATE) {
            if (ask_about(name, " is marked for truncation.", "Truncate file as well? (Y/n) : ") &&
                (error = flow_line_carry_out(line.text)) != 0)
                message_boxf_utf8(" Can't truncate %s: %s ",
                                  utf8_display_name(fs_basename(name.c_str())).c_str(),
                                  fs_error_text(error).c_str());
        }
    }
}

void view_lines(OutboundEntry* entry, bool attach) {
    entry_take_stamp(
        entry);  // shown whole from here on (taken first: a change after it refuses a delete)
    bool ok = false;
    std::string bytes = read_whole(entry->path, &ok);
    if (!ok) {
        message_box(" Can't open file!");
        return;
    }
    Viewer v;
    v.attach = attach;
    long long total = 0;
    for (std::string& text : file_list_lines(bytes)) {
        FileLine line;
        line.size = size_of(text, &total);
        line.text = std::move(text);
        v.lines.push_back(std::move(line));
    }
    if (v.lines.empty()) {
        message_box(attach ? " No files in attach!" : " No files in request list!");
        return;
    }
    status_line_open(
        " \x18\x19 PgUp PgDn Home End Scroll  Del Mark or unmark a line by number  Esc Back");
    show_file_list(v, attach ? " View File Attach " : " View File Requests ", entry, total);
    if (v.marked != 0) {
        if (attach)
            rewrite_attaches(entry, v.lines);
        else
            rewrite(entry, v.lines, false);
    }
    win_close();
    win_close();
    win_close();  // the status line
}

}  // namespace

void view_requests(OutboundEntry* entry) { view_lines(entry, false); }
void view_attaches(OutboundEntry* entry) { view_lines(entry, true); }
