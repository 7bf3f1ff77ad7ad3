// Request lists and flow files as the list viewers read them: the lines,
// their shortened form, and both viewers run on the file with scripted
// keys (paging, marking the first line, leaving), which rewrites the file
// without that line. Every question the rewrite asks about a file a line
// names is answered No, so no input can have a file deleted or truncated.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "interactive/file_lists.h"
#include "interactive/screens.h"
#include "outbound/scan.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "tui/window.h"

namespace {

// Lines joined as the rewrite writes them (line feeds).
std::string joined(const std::vector<std::string>& lines, size_t from) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// True when the lines come back unchanged from a file of them: none but
// the first may be empty-first, none ends in the carriage return that a
// line end swallows.
bool survives_rewrite(const std::vector<std::string>& lines, size_t from) {
    if (from < lines.size() && lines[from].find('\r') != std::string::npos) return false;
    for (size_t i = from; i < lines.size(); ++i)
        if (!lines[i].empty() && lines[i].back() == '\r') return false;
    return from >= lines.size() || !lines[from].empty();
}

void view(bool request, const std::string& bytes, const std::vector<std::string>& lines) {
    OutboundEntry entry{};
    entry.address.zone = 2;
    entry.address.net = 250;
    entry.address.node = 100;
    entry.kind = request ? KIND_REQUEST : KIND_NORMAL_FILES;
    std::string path = fuzz_write(request ? "00FA0064.REQ" : "00FA0064.FLO",
                                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    snprintf(entry.path, sizeof entry.path, "%s", path.c_str());
    con_headless_clear();
    for (uint16_t key : {KEY_END, KEY_HOME, KEY_PGDN, KEY_DOWN, KEY_UP, KEY_PGUP, KEY_DEL})
        con_headless_push_key(key);
    con_headless_push_text("1");
    con_headless_push_key(KEY_ENTER);
    con_headless_push_key(KEY_ESC);
    // An empty queue answers Esc: No to every question after the rewrite.
    if (request)
        view_requests(&entry);
    else
        view_attaches(&entry);
    win_close_all();
    con_headless_clear();
    if (lines.empty() || !survives_rewrite(lines, 1)) return;
    FILE* f = fopen(path.c_str(), "rb");
    std::string now;
    if (f) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) now.append(buffer, n);
        fclose(f);
    }
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    fuzz_check(file_list_lines(now) == rest, "the rewrite keeps every unmarked line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = file_list_lines(bytes);
    size_t feeds = 0;
    for (char c : bytes) feeds += c == '\n';
    // The first line may also end at a carriage return.
    fuzz_check(lines.size() <= feeds + 2, "no more lines than line ends");
    for (const std::string& line : lines) {
        fuzz_check(line.find('\n') == std::string::npos, "a line holds no line feed");
        // Names are shown as the UTF-8 they are: the width counts characters.
        std::string shown = file_list_shortened(line);
        size_t characters = charset_decode(Charset::UTF_8, line).size();
        fuzz_check(
            characters <= 40 ? shown == line : charset_decode(Charset::UTF_8, shown).size() <= 41,
            "shortened to 41 characters at most");
    }
    if (survives_rewrite(lines, 0))
        fuzz_check(file_list_lines(joined(lines, 0)) == lines, "lines read back as written");
    view(true, bytes, lines);
    view(false, bytes, lines);
    return 0;
}
