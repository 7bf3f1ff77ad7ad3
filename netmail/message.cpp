// The scan of the matrix mail area and the current stored message. The time
// marker PELTO.MRK remembers how far earlier runs got: a run takes only the
// *.MSG files written since (compared as DOS date and time words, so a file
// written within the marker's two-second unit is taken). The marker moves
// only when a scan is complete, and never past a message that was left for
// the next run, so nothing is stranded by a failure or an interrupted run.
#include "netmail/message.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "common/address.h"
#include "common/bytes.h"
#include "common/log.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

struct ScanState {
    std::string dir;
    uint16_t threshold_date = 0, threshold_time = 0;
    DirEntry search{};
    bool searching = false;
    bool scanning = false;      // between msg_scan_first and the end of the scan
    bool listing_only = false;  // no marker to compare with: names and kinds suffice
    time_t run_start = 0;
    time_t keep_from = 0;  // oldest message left for the next run; 0 none
    std::string name;      // current file, inside dir
    FsPlainFile file;      // the current file, read whole (and open for marking)
    // The current text: the file's bytes in memory, read from `at`, until a
    // stream is asked for or set; from then on `stream`.
    bool in_memory = false;
    size_t at = 0;
    FILE* stream = nullptr;
    bool delete_mark = false;
    uint16_t file_attribute = 0;  // the word in the file (the record's may have more bits)
    std::string fault;
    int problems = 0;               // files passed over or not deleted in this scan
    int held = 0;                   // messages held open past the scan
    bool renew_on_release = false;  // the scan is over; the marker waits for them
};

ScanState g_scan;
MessageRecord g_record;
FsDir g_dir;  // the area, open while a scan opens its messages

std::string in_dir(const char* name) { return fs_join(g_scan.dir, name); }

void keep_for_next_run(time_t mtime) {
    if (g_scan.keep_from == 0 || mtime < g_scan.keep_from) g_scan.keep_from = mtime;
}

// The marker's write time becomes the start of this run by the program's
// clock (so a run and the files it compares stay on one time line), or the
// write time of the oldest message left over, which the next run then takes.
void renew_marker() {
    if (!g_scan.scanning) return;
    if (g_scan.held > 0) {
        g_scan.renew_on_release = true;
        return;
    }
    g_scan.scanning = false;
    time_t when = g_scan.run_start;
    if (g_scan.keep_from != 0 && g_scan.keep_from < when) when = g_scan.keep_from;
    std::string marker = in_dir("PELTO.MRK");
    bool existed = fs_exists(marker.c_str());
    if (fs_touch(marker.c_str()) == 0 && fs_set_mtime(marker.c_str(), when) == 0) return;
    // A marker left at the time it was made would hide the messages written
    // during this run: without one the next run looks at every message
    // (those marked sent are passed over by their attribute).
    log_line(("Unable to renew " + marker + ": " + fs_reason()).c_str());
    if (!existed) fs_remove(marker.c_str());
}

bool older_than_threshold(const DirEntry& e) {
    return e.date < g_scan.threshold_date ||
           (e.date == g_scan.threshold_date && e.time < g_scan.threshold_time);
}

void close_current() {
    if (g_scan.stream == g_scan.file.stream) g_scan.stream = nullptr;
    g_scan.in_memory = false;
    fs_close_plain(g_scan.file);
}

// Only the two attribute bytes change, written in place through the open
// file: the message never exists only in a copy, and every other byte
// stays as it was. A failed write is tried once more (a network file system
// may fail one write and take the next); it may still have left one byte or
// both, so the old word is put back, and when that fails too the file is
// read to learn which word it holds. The reason of the first failure stays
// for the log.
int write_attribute(FsPlainFile& file, uint16_t old_attribute, uint16_t attribute) {
    uint8_t bytes[2];
    put_le16(bytes, attribute);
    if (fs_plain_write(file, bytes, 2, MSG_ATTRIBUTE_OFFSET) == 0) return MSG_MARK_DONE;
    const int error = fs_last_error();
    if (fs_plain_write(file, bytes, 2, MSG_ATTRIBUTE_OFFSET) == 0) return MSG_MARK_DONE;
    int result = MSG_MARK_NOT_DONE;
    uint8_t old_bytes[2];
    put_le16(old_bytes, old_attribute);
    if (fs_plain_write(file, old_bytes, 2, MSG_ATTRIBUTE_OFFSET) != 0) {
        uint8_t now[2];
        result = MSG_MARK_UNKNOWN;
        if (fs_plain_read(file, now, 2, MSG_ATTRIBUTE_OFFSET) == 2) {
            if (get_le16(now) == old_attribute) result = MSG_MARK_NOT_DONE;
            if (get_le16(now) == attribute) result = MSG_MARK_DONE;
        }
    }
    fs_set_error(error);
    return result;
}

void delete_message(const std::string& path) {
    if (fs_remove(path.c_str()) != 0) {
        g_scan.problems++;
        std::string text = "Unable to delete " + path + ": " + fs_reason();
        log_failure(text.c_str());
    }
}

void delete_if_marked() {
    if (!g_scan.delete_mark) return;
    g_scan.delete_mark = false;
    delete_message(in_dir(g_scan.name.c_str()));
}

void end_search() {
    if (g_scan.searching) dir_close(&g_scan.search);
    g_scan.searching = false;
}

// Opens the file the search stands on. Files that cannot be messages are
// logged and passed over; a file too short for a header may still be being
// written, so the next run looks at it again.
bool open_current() {
    g_scan.name = g_scan.search.name;
    std::string why;
    // A plain file as listed is read without another stat; anything else is
    // opened only to say what it is.
    bool listed_plain = (g_scan.search.attributes & (DIR_ATTR_OTHER | DIR_ATTR_DIRECTORY)) == 0;
    long listed_size = !listed_plain         ? -1
                       : g_scan.listing_only ? long{FS_LISTED_PLAIN}
                                             : static_cast<long>(g_scan.search.size);
    bool opened = fs_open_plain_in(g_dir, g_scan.name.c_str(), true, g_scan.file, listed_size);
    const FsPlainError error = g_scan.file.error;
    if (!opened) why = fs_plain_reason(g_scan.file);
    if (!opened && error == FsPlainError::gone) return false;  // gone since it was listed
    if (opened && g_scan.file.st.size < MSG_HEADER_SIZE) {
        why = "shorter than a message header (" + std::to_string(g_scan.file.st.size) + " bytes)";
        keep_for_next_run(fs_plain_stat(g_scan.file) ? g_scan.file.st.mtime : g_scan.run_start);
        close_current();
        opened = false;
    } else if (!opened && error != FsPlainError::symbolic_link &&
               error != FsPlainError::not_plain) {
        FsStat now{};  // unreadable now; perhaps not later
        keep_for_next_run(fs_stat(msg_current_path().c_str(), now) ? now.mtime : g_scan.run_start);
    }
    if (!opened) {
        g_scan.problems++;
        std::string text = "Skipping " + msg_current_path() + ": " + why;
        log_failure(text.c_str());
        return false;
    }
    g_scan.in_memory = g_scan.file.in_memory;
    g_scan.at = 0;
    g_scan.stream = g_scan.file.stream;
    return true;
}

// From the entry the search stands on: skips old files and files that are
// no messages, opens the first new one and reads it. 0 when a message is
// current, 1 when the scan is over.
int load_from(int found) {
    for (;; found = dir_next(&g_scan.search)) {
        while (found == 0 && older_than_threshold(g_scan.search)) found = dir_next(&g_scan.search);
        if (found == DIR_READ_FAULT) {
            // The messages not seen are taken by the next run: the marker
            // stays where it was.
            g_scan.searching = false;
            g_scan.scanning = false;
            g_scan.problems++;
            fs_dir_close(g_dir);
            log_failure(
                ("Unable to read the directory " + g_scan.dir + ": " + fs_reason()).c_str());
            return 1;
        }
        if (found != 0) {
            g_scan.searching = false;  // a search that found nothing is closed
            fs_dir_close(g_dir);
            renew_marker();
            return 1;
        }
        if (open_current()) break;
    }
    msg_read_header();
    msg_read_kludges();
    return 0;
}

// A fixed field: the bytes up to its first NUL, cut to leave room for one
// when the field has none.
void take_field(char* out, size_t room, const uint8_t* field, size_t width) {
    size_t n = strnlen(reinterpret_cast<const char*>(field), width);
    if (n >= room) n = room - 1;
    memcpy(out, field, n);
    out[n] = '\0';
}

int16_t word_at(const uint8_t* header, int offset) {
    return static_cast<int16_t>(get_le16(header + offset));
}

}  // namespace

void msg_init(const char* directory) {
    end_search();
    close_current();
    g_scan = ScanState{};
    g_scan.dir = directory ? directory : "";
    while (g_scan.dir.size() > 1 && g_scan.dir.back() == '/') g_scan.dir.pop_back();
    memset(&g_record, 0, sizeof g_record);
}

int msg_scan_first(int ignore_marker) {
    end_search();
    close_current();
    g_scan.delete_mark = false;
    std::string marker = in_dir("PELTO.MRK");
    g_scan.threshold_date = g_scan.threshold_time = 0;
    // Looked up by name (in any case), not by a listing of the area, which
    // the scan lists anyway.
    FsStat found{};
    if (!ignore_marker && fs_stat(marker.c_str(), found) && !found.is_dir)
        dir_pack_time(found.mtime, &g_scan.threshold_date, &g_scan.threshold_time);
    g_scan.scanning = true;
    g_scan.run_start = sys_time();
    g_scan.keep_from = 0;
    g_scan.problems = 0;
    g_scan.searching = true;
    // Every kind of entry, so links and devices named *.MSG are reported.
    // Without a marker no file's time is needed, and the listing's kinds
    // spare a stat of every file.
    g_scan.listing_only = g_scan.threshold_date == 0 && g_scan.threshold_time == 0;
    int attributes = DIR_ATTR_OTHER | (g_scan.listing_only ? DIR_LISTING_ONLY : 0);
    // The marker not looked up yet is looked up when it is renewed: the
    // scan's listing then serves that lookup too.
    if (ignore_marker) attributes |= DIR_KEEP_INDEX;
    fs_dir_open(g_scan.dir.c_str(), g_dir);
    return load_from(dir_first(in_dir("*.MSG").c_str(), &g_scan.search, attributes));
}

int msg_scan_next() {
    close_current();
    if (!g_scan.searching) {
        delete_if_marked();
        renew_marker();
        return 1;
    }
    int found = dir_next(&g_scan.search);
    delete_if_marked();
    return load_from(found);
}

int msg_scan_problems() { return g_scan.problems; }

void msg_leave_for_next_run() {
    keep_for_next_run(fs_plain_stat(g_scan.file) ? g_scan.file.st.mtime : g_scan.run_start);
}

void msg_hold(HeldMessage& held) {
    msg_release(held);
    held.name = g_scan.name;
    held.attribute = g_record.attribute;
    held.file_attribute = g_scan.file_attribute;
    if (g_scan.stream == g_scan.file.stream) g_scan.stream = nullptr;
    if (g_scan.file.stream) fclose(g_scan.file.stream);
    g_scan.file.stream = nullptr;
    fs_plain_drop_bytes(g_scan.file);
    g_scan.in_memory = false;
    held.file = std::exchange(g_scan.file, FsPlainFile{});
    g_scan.held++;
}

int msg_held_mark_sent(HeldMessage& held) {
    const uint16_t attribute = held.attribute | MSG_SENT;
    const int result = write_attribute(held.file, held.file_attribute, attribute);
    if (result == MSG_MARK_DONE) held.attribute = held.file_attribute = attribute;
    return result;
}

void msg_held_leave_for_next_run(HeldMessage& held) {
    keep_for_next_run(fs_plain_stat(held.file) ? held.file.st.mtime : g_scan.run_start);
}

void msg_held_delete(HeldMessage& held) { delete_message(msg_held_path(held)); }

std::string msg_held_path(const HeldMessage& held) { return in_dir(held.name.c_str()); }

void msg_release(HeldMessage& held) {
    if (held.file.fd < 0) return;
    fs_close_plain(held.file);
    held = HeldMessage{};
    if (--g_scan.held == 0 && g_scan.renew_on_release) {
        g_scan.renew_on_release = false;
        renew_marker();
    }
}

const char* msg_fault() { return g_scan.fault.c_str(); }

void msg_set_fault(const char* text) {
    if (g_scan.fault.empty()) g_scan.fault = text;
}

bool msg_markable() {
    if (g_scan.file.fd < 0 || !g_scan.file.writable) return false;
    if (g_record.attribute & MSG_KILL_SENT) return fs_dir_writable(g_scan.dir.c_str());
    return true;
}

int msg_read_header() {
    uint8_t h[MSG_HEADER_SIZE] = {};
    g_scan.fault.clear();
    // A short file reads as zero bytes past its end.
    if (g_scan.in_memory) {
        const std::string& bytes = g_scan.file.bytes;
        const size_t from = std::min(g_scan.at, bytes.size());
        const size_t n = std::min(sizeof h, bytes.size() - from);
        memcpy(h, bytes.data() + from, n);
        g_scan.at = from + n;
    } else if (g_scan.stream) {
        size_t got = fread(h, 1, sizeof h, g_scan.stream);
        (void)got;
    }
    MessageRecord& m = g_record;
    take_field(m.from, sizeof m.from, h, 36);
    take_field(m.to, sizeof m.to, h + 36, 36);
    take_field(m.subject, sizeof m.subject, h + 72, 72);
    memcpy(m.date, h + 144, 20);
    m.domain[0] = '\0';
    m.times_read = word_at(h, 164);
    m.dest_node = word_at(h, 166);
    m.orig_node = word_at(h, 168);
    m.cost = word_at(h, 170);
    m.orig_net = word_at(h, 172);
    m.dest_net = word_at(h, 174);
    // Zones and points of the header are not trusted: the zones are worked
    // out below and from the kludge lines, the points come from FMPT/TOPT.
    m.dest_point = m.orig_point = 0;
    m.reply_to = word_at(h, 184);
    m.attribute = g_scan.file_attribute = get_le16(h + 186);
    m.next_reply = word_at(h, 188);
    m.kludge_flags = (m.attribute & MSG_DIRECT) ? MSG_FLAG_DIR : 0;
    // Numbers above 32767 read as negative: no address holds them.
    const struct {
        const char* what;
        int16_t value;
    } numbers[] = {{"destination net", m.dest_net},
                   {"destination node", m.dest_node},
                   {"origin net", m.orig_net},
                   {"origin node", m.orig_node}};
    for (const auto& n : numbers) {
        if (n.value >= 0) continue;
        char text[64];
        snprintf(text, sizeof text, "%s %u out of range", n.what, static_cast<uint16_t>(n.value));
        msg_set_fault(text);
    }

    FtnAddress sys{};
    int zone = 0;
    if (sysaddr_by_net(m.orig_net, &sys) || sysaddr_by_net(m.dest_net, &sys)) {
        zone = sys.zone;
    } else if (AddressList* list = cfg_system_addresses(); list && alist_first(list, &sys)) {
        zone = sys.zone;
    }
    m.dest_zone = m.orig_zone = static_cast<int16_t>(zone);
    return 0;
}

const char* msg_current_name() { return g_scan.name.c_str(); }
std::string msg_current_path() { return in_dir(g_scan.name.c_str()); }

MessageRecord* msg_current() { return &g_record; }

FILE* msg_stream() {
    if (g_scan.in_memory) {
        g_scan.in_memory = false;
        g_scan.stream = fs_plain_stream(g_scan.file);
        if (g_scan.stream) fseek(g_scan.stream, static_cast<long>(g_scan.at), SEEK_SET);
    }
    return g_scan.stream;
}

void msg_set_stream(FILE* stream) {
    g_scan.in_memory = false;
    g_scan.stream = stream;
}

bool msg_text_rest(std::string_view& text, std::string& room, bool* read_failed) {
    if (read_failed) *read_failed = false;
    if (g_scan.in_memory) {
        const std::string& bytes = g_scan.file.bytes;
        text = std::string_view(bytes).substr(std::min(g_scan.at, bytes.size()));
        g_scan.at = std::max(g_scan.at, bytes.size());
        return true;
    }
    room.clear();
    text = std::string_view();
    if (!g_scan.stream) return false;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, g_scan.stream)) > 0) room.append(buf, n);
    text = room;
    if (read_failed) *read_failed = ferror(g_scan.stream) != 0;
    return true;
}

bool msg_text_seek(long offset) {
    if (g_scan.in_memory) {
        g_scan.at = static_cast<size_t>(offset);
        return true;
    }
    return g_scan.stream && fseek(g_scan.stream, offset, SEEK_SET) == 0;
}

void msg_mark_delete() { g_scan.delete_mark = true; }

// Through the file opened by the scan.
int msg_set_attribute(uint16_t attribute) {
    const int result = write_attribute(g_scan.file, g_scan.file_attribute, attribute);
    if (result != MSG_MARK_DONE) return result;
    msg_text_seek(MSG_HEADER_SIZE);
    g_record.attribute = g_scan.file_attribute = attribute;
    return 0;
}
