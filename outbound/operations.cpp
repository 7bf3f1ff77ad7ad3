// File requests, attaches, polls and merging flow files; flavour changes
// and routing are in routing.cpp.
#include "outbound/operations.h"
#include "common/address.h"
#include "common/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/log.h"
#include "common/report.h"
#include "outbound/busy.h"
#include "outbound/naming_internal.h"
#include "outbound/ops_internal.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// Appends one line and its end `eol` to the file, creating it when
// missing. A write that fails is cut back, so a flow file or request list
// never holds half a line.
int append_line(const char* path, const std::string& line, const char* eol, OutboundLine* added) {
    long old_length = -1;
    std::string text = outbound_line_end_needed(path, eol) + line + eol;
    if (fs_append_text(path, text, &old_length) == 0) {
        if (added) *added = OutboundLine{path, old_length};
        return 0;
    }
    log_line(text_format("Unable to write %s: %s", path, fs_reason().c_str()).c_str());
    return 1;
}

// Name of a node's file with the given extension (BinkleyTerm) or letter
// (AdeptXBBS); false when no name can be formed.
bool flow_name(const FtnAddress* address, const char* ext, char letter, char* out) {
    if (outbound_adept()) return adept_name(address, out, letter) == 1;
    char base[OUTBOUND_PATH];
    if (!outbound_base(address, base, 1)) return false;
    outbound_copy(out, text_format("%s.%s", base, ext));
    return true;
}

// True when the text holds a byte below 0x20: such a name in a flow file or
// request list would end its line early and start one of its own.
bool has_control(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20) return true;
    return false;
}

// Refuses a line that holds a control character, logged with the reason.
bool line_refused(const char* path, const char* line) {
    if (!has_control(line)) return false;
    fs_set_error(EINVAL);
    log_line(text_format("Not added to %s: a control character in \"%s\"", path,
                         outbound_visible(line).c_str())
                 .c_str());
    return true;
}

}  // namespace

std::string outbound_visible(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        default: shown += text_format("\\x%02X", c);
        }
    }
    return shown;
}

std::string outbound_line_end_needed(const char* path, const char* eol) {
    FileHandle f(fs_fopen(path, "rb"));
    if (!f || fseek(f.get(), -1, SEEK_END) != 0) return "";  // missing or empty
    int last = fgetc(f.get());
    if (last == EOF || last == '\n') return "";
    return last == '\r' ? "\n" : eol;
}

bool outbound_matches(const char* pattern, std::vector<std::string>& found) {
    found.clear();
    std::string dir = strchr(pattern, '/') ? fs_parent(pattern) : std::string();
    DirEntry entry;
    int rc = dir_first(pattern, &entry, 0);
    for (; rc == 0; rc = dir_next(&entry)) found.push_back(fs_join(dir, entry.name));
    if (rc != DIR_READ_FAULT) return true;
    found.clear();
    return false;
}

bool outbound_files(const char* pattern, std::vector<std::string>& files) {
    if (!outbound_matches(pattern, files)) return false;
    std::erase_if(files, [](const std::string& f) { return !outbound_name_valid(f.c_str()); });
    return true;
}

int request_add(const FtnAddress* address, const char* request, OutboundLine* added) {
    fs_set_error(0);  // a refusal has no system error of its own
    char name[OUTBOUND_PATH];
    if (outbound_adept()) {
        // The address's own domain, so an address without one ends in a dot.
        const ConfigRecord* config = cfg_current();
        char domain[sizeof address->domain];
        outbound_name_part(domain, address->domain, sizeof domain);
        std::string dir = config ? fs_dir_path(config->adept_outbound) : "";
        outbound_copy(
            name, text_format("%s/%c.%d.%d.%d.%d.%s", dir.c_str(), ADEPT_LETTER_REQUEST,
                              address->zone, address->net, address->node, address->point, domain));
    } else {
        char base[OUTBOUND_PATH];
        if (!outbound_base(address, base, 1)) return 1;
        outbound_copy(name, request_list_of(base));
    }
    if (outbound_adept() && !outbound_name_refusal(address).empty()) return 1;
    if (line_refused(name, request)) return 1;
    BusyHold hold(address);
    if (hold.held == 2) return 1;
    if (append_line(name, request, "\r\n", added) != 0) return 1;
    std::string line = std::string("Creating file request : ") + request;
    log_line(line.c_str());
    report_note(line.c_str());
    return 0;
}

int attach_add(const FtnAddress* address, const char* line, Flavour flavour, unsigned options,
               OutboundLine* added) {
    fs_set_error(0);  // a refusal has no system error of its own
    char name[OUTBOUND_PATH];
    char ext[4];
    flavour_ext((options & ATTACH_IGNORE) ? Flavour{FLAVOUR_IGNORE} : flavour, ext, 0);
    char letter = (options & ATTACH_IGNORE) ? ADEPT_LETTER_IGNORE : flavour_letter(flavour);
    if (!flow_name(address, ext, letter, name)) return 1;
    // A line that carries its mark already gets no second one.
    std::string text = line;
    if ((options & ATTACH_TRUNCATE) && line[0] != flow_truncate_mark())
        text = flow_line_make(FLOW_TRUNCATE, line);
    else if ((options & ATTACH_DELETE) && line[0] != FLOW_MARK_DELETE)
        text = flow_line_make(FLOW_DELETE, line);
    if (line_refused(name, line)) return 1;
    BusyHold hold(address);
    if (hold.held == 2) return 1;
    return append_line(name, text, "\n", added);
}

int outbound_make_point_dir(const FtnAddress* address) {
    if (outbound_adept() || address->point <= 0) return 0;
    FtnAddress node = *address;
    node.point = 0;
    char base[OUTBOUND_PATH];
    if (!outbound_base(&node, base, 0)) return 1;
    return fs_mkdir((std::string(base) + ".PNT").c_str()) == 0 ? 0 : 1;
}

int poll_create(const FtnAddress* address, Flavour flavour, PollResult* result) {
    PollResult ignored;
    PollResult& r = result ? *result : ignored;
    r = PollResult{};
    char name[OUTBOUND_PATH];
    char ext[4];
    flavour_ext(flavour, ext, 0);
    if (!flow_name(address, ext, flavour_letter(flavour), name)) {
        // No name: a refused address, an unknown zone, or a point whose
        // point directory is missing.
        outbound_can_name(address, r.why);
        if (r.why.empty()) r.why = "no point directory";
        return 1;
    }
    r.path = name;
    if (fs_exists(name)) {
        r.waiting = true;
        return 0;
    }
    if (!outbound_adept()) {
        // Any packet makes the mailer call anyway. A directory that cannot
        // be read gets no poll: one may be there already.
        char packets[OUTBOUND_PATH];
        outbound_copy(packets, std::string(name, strlen(name) - 3) + "?UT");
        std::vector<std::string> waiting;
        if (!outbound_files(packets, waiting)) {
            r.why = fs_reason();
            log_line(text_format("Unable to list %s: %s", packets, r.why.c_str()).c_str());
            return 1;
        }
        if (!waiting.empty()) {
            r.waiting = true;
            r.path = waiting.front();
            return 0;
        }
    }
    if (fs_touch(name) != 0) {
        r.why = fs_reason();
        log_line(text_format("Unable to create %s: %s", name, r.why.c_str()).c_str());
        return 1;
    }
    return 0;
}

int flow_merge(const char* source, const char* target) {
    if (text_iequal(source, target)) return 1;
    fs_set_error(0);  // the reason it leaves is its own, never an older one
    BusyHold hold_target(target);
    if (hold_target.held == 2) return 2;
    BusyHold hold_source(source);
    if (hold_source.held == 2) return 2;
    FileHandle in(fs_fopen(source, "rb"));
    if (!in) return 2;
    // The target's last line, if left open, is ended before the source's
    // first line joins it.
    std::string lead = outbound_line_end_needed(target, "\n");
    const bool existed = fs_exists(target);
    long old_length = -1;
    int rc = fs_append(target, FS_APPEND_CREATE | FS_APPEND_SYNC, [&](FILE* out, long length) {
        old_length = existed ? length : -1;
        if (fs_write(lead.data(), 1, lead.size(), out) != lead.size()) return false;
        char buffer[8192];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in.get())) > 0)
            if (fs_write(buffer, 1, n, out) != n) return false;
        if (!ferror(in.get())) return true;
        fs_set_error(errno);
        return false;
    });
    in.reset();
    // The source goes only once its lines are safely in the target.
    if (rc != 0) {
        log_line(
            text_format("Unable to add %s to %s: %s", source, target, fs_reason().c_str()).c_str());
        return 2;
    }
    // A source that cannot be removed has its lines taken out of the target
    // again: in both they would be sent twice. Only when that fails too do
    // they stay in both, and the log says so.
    if (fs_remove(source) != 0) {
        const std::string reason = fs_reason();
        const int error = fs_last_error();
        const bool undone = fs_undo_append(target, old_length) == 0;
        log_line(text_format("Unable to remove %s: %s%s", source, reason.c_str(),
                             undone ? "" : text_format("; its lines are in %s too", target).c_str())
                     .c_str());
        fs_set_error(error);
        return 2;
    }
    return 0;
}
