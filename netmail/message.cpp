// The scan of the matrix mail area and the current stored message. The time
// marker PELTO.MRK remembers when the last run started: a run takes only the
// *.MSG files written since (compared as DOS date and time words, so a file
// written within the marker's two-second unit is taken).
#include "netmail/message.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/address.h"
#include "common/bytes.h"
#include "common/config.h"
#include "common/log.h"
#include "common/text.h"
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
    std::string name;         // current file, inside dir
    FILE* file = nullptr;     // the current file, open for reading
    FILE* stream = nullptr;   // the current text stream (usually `file`)
    bool delete_mark = false;
};

ScanState g_scan;
MessageRecord g_record;

std::string in_dir(const char* name) { return fs_join(g_scan.dir, name); }

// The marker's write time becomes the start of this run by the program's
// clock, so a run and the files it compares stay on one time line.
void renew_marker(const std::string& marker) {
    fs_remove(marker.c_str());
    if (fs_touch(marker.c_str()) != 0) return;
    std::error_code ec;
    auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(sys_time()));
    std::filesystem::last_write_time(fs_create_name(marker.c_str()), when, ec);
}

bool older_than_threshold(const DirEntry& e) {
    return e.date < g_scan.threshold_date ||
           (e.date == g_scan.threshold_date && e.time < g_scan.threshold_time);
}

void close_current() {
    if (g_scan.file) fclose(g_scan.file);
    if (g_scan.stream == g_scan.file) g_scan.stream = nullptr;
    g_scan.file = nullptr;
}

void delete_if_marked() {
    if (!g_scan.delete_mark) return;
    std::string path = in_dir(g_scan.name.c_str());
    if (fs_remove(path.c_str()) != 0)
        log_line(text_format("Unable to delete %s: %s", path.c_str(), fs_reason().c_str()).c_str());
    g_scan.delete_mark = false;
}

void end_search() {
    if (g_scan.searching) dir_close(&g_scan.search);
    g_scan.searching = false;
}

// From the entry the search stands on: skips old files, opens the first new
// one and reads it. 0 when a message is current, 1 when the scan is over.
int load_from(int found) {
    while (found == 0 && older_than_threshold(g_scan.search)) found = dir_next(&g_scan.search);
    if (found != 0) {
        g_scan.searching = false;   // a search that found nothing is closed
        return 1;
    }
    g_scan.name = g_scan.search.name;
    g_scan.file = fs_fopen(in_dir(g_scan.name.c_str()).c_str(), "rb");
    if (!g_scan.file) {
        end_search();
        return 1;
    }
    g_scan.stream = g_scan.file;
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
    DirEntry found{};
    if (!ignore_marker && dir_first(marker.c_str(), &found, 0) == 0) {
        g_scan.threshold_date = found.date;
        g_scan.threshold_time = found.time;
        dir_close(&found);
    }
    renew_marker(marker);
    g_scan.searching = true;
    return load_from(dir_first(in_dir("*.MSG").c_str(), &g_scan.search, 0));
}

int msg_scan_next() {
    close_current();
    if (!g_scan.searching) {
        delete_if_marked();
        return 1;
    }
    int found = dir_next(&g_scan.search);
    delete_if_marked();
    return load_from(found);
}

int msg_read_header() {
    uint8_t h[MSG_HEADER_SIZE] = {};
    if (g_scan.stream) {
        size_t got = fread(h, 1, sizeof h, g_scan.stream);
        (void)got;   // a short file reads as zero bytes past its end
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
    m.attribute = get_le16(h + 186);
    m.next_reply = word_at(h, 188);
    m.kludge_flags = (m.attribute & MSG_DIRECT) ? MSG_FLAG_DIR : 0;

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

MessageRecord* msg_current() { return &g_record; }
FILE* msg_stream() { return g_scan.stream; }
void msg_set_stream(FILE* stream) { g_scan.stream = stream; }

void msg_mark_delete() { g_scan.delete_mark = true; }

// Only the two attribute bytes change, written in place: the message never
// exists only in a copy, and every other byte stays as it was.
int msg_set_attribute(uint16_t attribute) {
    if (g_scan.name.empty()) return 1;
    FileHandle f(fs_fopen(in_dir(g_scan.name.c_str()).c_str(), "r+b"));
    if (!f) return 1;
    uint8_t bytes[2];
    put_le16(bytes, attribute);
    bool ok = fseek(f.get(), MSG_ATTRIBUTE_OFFSET, SEEK_SET) == 0 &&
              fs_write(bytes, 1, 2, f.get()) == 2;
    ok = fs_flush(f.get()) == 0 && ok;
    ok = fs_close(f) == 0 && ok;
    if (g_scan.stream) fseek(g_scan.stream, MSG_HEADER_SIZE, SEEK_SET);
    if (ok) g_record.attribute = attribute;
    return ok ? 0 : 1;
}
