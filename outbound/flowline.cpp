// Flow-file line prefixes and what they ask for.
#include "outbound/flowline.h"

#include <cerrno>
#include <cstdio>

#include "outbound/naming_internal.h"
#include "platform/fs.h"

char flow_truncate_mark() {
    return outbound_adept() ? FLOW_MARK_TRUNCATE_ADEPT : FLOW_MARK_TRUNCATE;
}

char flow_line_after_send(const std::string& line) {
    if (line.empty()) return 0;
    if (line[0] == FLOW_MARK_DELETE) return FLOW_DELETE;
    if (line[0] == FLOW_MARK_TRUNCATE || (line[0] == FLOW_MARK_TRUNCATE_ADEPT && outbound_adept()))
        return FLOW_TRUNCATE;
    return 0;
}

std::string flow_line_file(const std::string& line) {
    if (line.empty()) return "";
    if (flow_line_after_send(line)) return line.substr(1);
    return line[0] == FLOW_MARK_TRUNCATE_ADEPT ? "" : line;  // sent already (binkd)
}

std::string flow_line_make(char action, const std::string& name) {
    if (action == FLOW_TRUNCATE) return flow_truncate_mark() + name;
    if (action == FLOW_DELETE) return FLOW_MARK_DELETE + name;
    return name;
}

int flow_line_carry_out(const std::string& line) {
    const char action = flow_line_after_send(line);
    const std::string name = line.substr(1);
    if (action == FLOW_DELETE) return fs_remove(name.c_str()) == 0 ? 0 : (errno ? errno : EIO);
    if (action != FLOW_TRUNCATE) return 0;
    // Truncated in place, as binkd and BinkleyTerm leave a "#" file once
    // sent: the file keeps its owner and mode, and a file that is gone
    // already is created empty, as the mailer's truncation would leave it.
    FILE* f = fs_fopen(name.c_str(), "wb");
    if (!f) return errno ? errno : EIO;
    return fclose(f) == 0 ? 0 : (errno ? errno : EIO);
}
