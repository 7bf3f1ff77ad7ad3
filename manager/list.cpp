// `pelto list`: the outbound scan of the browser, each entry looked at once
// more for its size, age and (flow files) the files it still sends, and
// printed as text or JSON.
#include "manager/list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/config.h"
#include "common/text.h"
#include "interactive/interactive.h"
#include "nodelist/v7.h"
#include "outbound/flowline.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

// Counts the files a flow file still sends. False with the reason when it
// cannot be read.
bool read_flow(ListEntry& e, std::string& why) {
    // Adds to e.files, e.file_bytes and e.missing for each named file, and returns false with
    // `why` filled when the flow file cannot be opened or read.
    FsPlainFile file;
    if (!fs_open_plain(e.path.c_str(), false, file)) {
        why = fs_plain_reason(file);
        return false;
    }
    // The stream serves the bytes from memory, or from the disk for a file
    // too large to be held.
    FILE* stream = fs_plain_stream(file);
    // The whole file is gathered before it is split, so a line that crosses a 4096-byte read
    // boundary still comes out whole.
    std::string bytes;
    char buffer[4096];
    for (size_t n; stream && (n = fread(buffer, 1, sizeof buffer, stream)) > 0;)
        bytes.append(buffer, n);
    // A null stream counts as a failure too. `why` is taken from errno before fs_close_plain runs,
    // so the close cannot overwrite it.
    bool failed = !stream || ferror(stream) != 0;
    if (failed) why = strerror(errno);
    fs_close_plain(file);
    if (failed) return false;
    // Lines as the mailer reads them: to a line feed, a carriage return
    // before it dropped, blank lines skipped.
    for (size_t at = 0; at < bytes.size();) {
        // find gives npos when no line feed is left, and min turns that into the end, so a last
        // line without a line feed still counts. For "a\nb": "a" is read, at becomes 2, then "b"
        // is read, at becomes 4 and the loop stops.
        size_t end = std::min(bytes.find('\n', at), bytes.size());
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // An empty name means the line names no file to send, and it is neither counted nor looked
        // up.
        std::string name = flow_line_file(line);
        if (name.empty()) continue;
        ++e.files;
        FsStat st;
        // A name that cannot be stated, or that is a directory, counts as missing and adds no
        // bytes.
        if (fs_stat(name.c_str(), st) && !st.is_dir)
            e.file_bytes += st.size;
        else
            ++e.missing;
    }
    return true;
}

// CP437 bytes as UTF-8; printable ASCII stays, every other byte becomes the
// character the PC shows for it, so no control character reaches the output.
std::string utf8(const std::string& cp437) {
    std::string out;
    out.reserve(cp437.size());
    // Using unsigned char makes bytes from 0x80 up compare as 128 to 255 rather than as negative
    // values.
    for (unsigned char c : cp437) {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += cp437_to_utf8(c);
    }
    return out;
}

// A JSON string of CP437 bytes.
std::string json_string(const std::string& cp437) {
    // Only the quote and the backslash need escaping: utf8 has already turned every control byte
    // into a shown character. UTF-8 continuation bytes are never equal to either of them.
    std::string out = "\"";
    for (char c : utf8(cp437)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string address_text(const FtnAddress& a) {
    char text[80];
    addr_format(text, &a, 1);
    return text;
}

std::string domain_text(const FtnAddress& a) {
    // strnlen stops at the array's end, so a domain that fills the whole field without a
    // terminator is still read within bounds.
    return std::string(a.domain, strnlen(a.domain, sizeof a.domain));
}

long age_of(const ListEntry& e, time_t now) {
    // A modification time at or after `now` gives 0 instead of a negative age.
    return now > e.modified ? static_cast<long>(now - e.modified) : 0;
}

// "42s", "17m", "5h", "3d": the largest unit that still leaves two digits
// of precision for a young file.
std::string age_text(long seconds) {
    // For example, 119 gives "119s", 120 gives "2m", 7199 gives "119m", 7200 gives "2h", and
    // 172800 gives "2d".
    if (seconds < 120) return text_format("%lds", seconds);
    if (seconds < 2 * 3600) return text_format("%ldm", seconds / 60);
    if (seconds < 2 * 86400) return text_format("%ldh", seconds / 3600);
    return text_format("%ldd", seconds / 86400);
}

std::string iso_time(time_t when) {
    char text[32];
    const struct tm* t = std::gmtime(&when);
    // When gmtime cannot convert the time, the result is an empty string, and the JSON then
    // carries "" for modified.
    if (!t || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", t) == 0) return "";
    return text;
}

// `text` padded with blanks to `width` characters (one per CP437 byte).
std::string padded(const std::string& cp437, size_t width) {
    // The text is cut before it is converted, so the width counts CP437 bytes, each of which
    // becomes one shown character. Because cut never exceeds width, the padding count cannot wrap.
    std::string cut = cp437.substr(0, width);
    return utf8(cut) + std::string(width - cut.size(), ' ');
}

const char* plural(uint64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

}  // namespace

// Walks the scan list into ListEntry values that own copies of the address and path, so the caller
// may free the scan afterwards. `failures` may be null; otherwise it is raised once for each flow
// file that exists but cannot be read.
std::vector<ListEntry> list_collect(const OutboundEntry* scan, int* failures) {
    std::vector<ListEntry> entries;
    for (const OutboundEntry* s = scan; s; s = s->next) {
        ListEntry e;
        e.address = s->address;
        e.path = s->path;
        FsStat st;
        if (!fs_stat(s->path, st)) continue;  // sent and removed since the scan
        e.size = st.size;
        e.modified = st.mtime;
        // The browser's two columns, in lower case.
        e.kind = ascii_lowered(kind_contents(s->kind));
        const char* flavour = kind_flavour_word(s->kind);
        e.flavour = flavour ? ascii_lowered(flavour) : "";
        if (kind_is_flow(s->kind)) {
            e.flow = true;
            std::string why;
            e.flow_read = read_flow(e, why);
            if (!e.flow_read) {
                // A flow file that disappeared between the stat and the read is dropped silently,
                // like one removed since the scan.
                if (!fs_exists(s->path)) continue;
                fprintf(stderr, "Unable to read %s: %s\n", utf8(e.path).c_str(), why.c_str());
                if (failures) ++*failures;
            } else if (e.files == 0) {
                e.kind = "poll";  // an empty flow file only makes the mailer call
            }
        }
        char system[V7_SYSTEM_NAME_SIZE] = "", sysop[V7_SYSOP_NAME_SIZE] = "";
        // A nonzero result means the node was found. Otherwise board and sysop stay empty, and the
        // printers show "Unknown" or null.
        e.listed = v7_lookup(&e.address, nullptr, system, sysop, nullptr, nullptr, nullptr) != 0;
        if (e.listed) {
            e.board = system;
            e.sysop = sysop;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

void list_print_text(FILE* out, const std::vector<ListEntry>& entries, time_t now) {
    fprintf(out, "%-24s %-33s %-8s %-8s %10s %5s %6s %12s\n", "Address", "Board", "Kind", "Flavour",
            "Size", "Age", "Files", "Bytes");
    uint64_t bytes = 0, files = 0, file_bytes = 0, missing = 0;
    for (const ListEntry& e : entries) {
        std::string counts;
        // Only flow entries get the Files and Bytes columns; a flow file that could not be read
        // shows "?" in both.
        if (e.flow && e.flow_read) {
            counts =
                text_format(" %6ld %12llu", e.files, static_cast<unsigned long long>(e.file_bytes));
            if (e.missing) counts += text_format(" (%ld missing)", e.missing);
        } else if (e.flow) {
            counts = text_format(" %6s %12s", "?", "?");
        }
        fprintf(out, "%s %s %-8s %-8s %10llu %5s%s\n", padded(address_text(e.address), 24).c_str(),
                padded(e.listed ? e.board : "Unknown", 33).c_str(), e.kind.c_str(),
                e.flavour.empty() ? "-" : e.flavour.c_str(),
                static_cast<unsigned long long>(e.size), age_text(age_of(e, now)).c_str(),
                counts.c_str());
        bytes += e.size;
        files += static_cast<uint64_t>(e.files);
        file_bytes += e.file_bytes;
        missing += static_cast<uint64_t>(e.missing);
    }
    // plural chooses the singular word only for exactly 1, so 0 prints "entries" and "bytes".
    fprintf(out, "Total: %zu %s, %llu %s; %llu %s to send, %llu %s", entries.size(),
            plural(entries.size(), "entry", "entries"), static_cast<unsigned long long>(bytes),
            plural(bytes, "byte", "bytes"), static_cast<unsigned long long>(files),
            plural(files, "file", "files"), static_cast<unsigned long long>(file_bytes),
            plural(file_bytes, "byte", "bytes"));
    if (missing) fprintf(out, " (%llu missing)", static_cast<unsigned long long>(missing));
    fputs("\n", out);
}

void list_print_json(FILE* out, const std::vector<ListEntry>& entries, time_t now) {
    fputs("[", out);
    // The first object follows "[" after a newline and each later one after ",\n", so no comma
    // trails. An empty list prints "[\n]".
    const char* separator = "\n";
    for (const ListEntry& e : entries) {
        // Each helper ends its field with ", ", so the last field, missing, is written by hand
        // together with the closing brace.
        auto number = [](const char* key, auto value) {
            return std::string("\"") + key + "\": " + std::to_string(value) + ", ";
        };
        auto text = [](const char* key, const std::string& json) {
            return std::string("\"") + key + "\": " + json + ", ";
        };
        std::string object = "{" + text("address", json_string(address_text(e.address))) +
                             number("zone", e.address.zone) + number("net", e.address.net) +
                             number("node", e.address.node) + number("point", e.address.point) +
                             text("domain", json_string(domain_text(e.address)));
        object += text("board", e.listed ? json_string(e.board) : "null");
        object += text("sysop", e.listed ? json_string(e.sysop) : "null");
        object += text("kind", json_string(e.kind));
        object += text("flavour", e.flavour.empty() ? "null" : json_string(e.flavour));
        object += text("path", json_string(e.path));
        object += number("size", e.size);
        object += text("modified", json_string(iso_time(e.modified)));
        object += number("age", age_of(e, now));
        if (e.flow && e.flow_read) {
            object += number("files", e.files) + number("file_bytes", e.file_bytes);
            object += "\"missing\": " + std::to_string(e.missing) + "}";
        } else {
            object += "\"files\": null, \"file_bytes\": null, \"missing\": null}";
        }
        fprintf(out, "%s%s", separator, object.c_str());
        separator = ",\n";
    }
    fputs("\n]\n", out);
}

// Returns 4 when an outbound directory could not be listed, a flow file could not be read, or
// stdout could not be written; otherwise it returns 0.
int list_run(ListFormat format) {
    // The zone list is built first because scan_outbound takes zone_list.
    build_zone_list();
    std::vector<std::string> unlisted;
    OutboundEntry* scan = scan_outbound(zone_list, nullptr, &unlisted);
    int failures = static_cast<int>(unlisted.size());
    for (const std::string& dir : unlisted)
        fprintf(stderr, "Unable to list %s\n", utf8(dir).c_str());
    std::vector<ListEntry> entries = list_collect(scan, &failures);
    // Freeing the scan here is possible because the entries hold their own copies of everything
    // they need from it.
    free_entries(scan);
    time_t now = sys_time();
    if (format == ListFormat::JSON)
        list_print_json(stdout, entries, now);
    else
        list_print_text(stdout, entries, now);
    // fflush pushes out buffered output, and ferror then catches a write failure that happened
    // during any earlier fprintf.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "Unable to write the list: %s\n", strerror(errno));
        return 4;
    }
    return failures ? 4 : 0;
}
