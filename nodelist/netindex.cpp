// Compiling the net index from a Version 7 data file: one sequential pass
// over the fixed parts, the entries sorted (first record in the file wins
// among equal keys), and the index written whole beside the data file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/report.h"
#include "common/text.h"
#include "nodelist/netindex.h"
#include "nodelist/v7.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

struct Entry {
    int16_t zone, net, node, point_flag;
    int32_t offset;
};

bool entry_less(const Entry& a, const Entry& b) {
    if (a.zone != b.zone) return a.zone < b.zone;
    if (a.net != b.net) return a.net < b.net;
    if (a.node != b.node) return a.node < b.node;
    return a.point_flag < b.point_flag;
}

bool same_key(const Entry& a, const Entry& b) { return !entry_less(a, b) && !entry_less(b, a); }

enum class Stamp { found, missing, unreadable };

// The DOS stamp of a file as the directory search reports it. A directory
// that cannot be read says nothing about the file (fs_reason says why).
Stamp file_stamp(const std::string& path, uint16_t* date, uint16_t* time) {
    DirEntry e{};
    e.handle = -1;
    int rc = dir_first(path.c_str(), &e, 0);
    if (rc == DIR_READ_FAULT) return Stamp::unreadable;
    if (rc != 0) return Stamp::missing;
    *date = e.date;
    *time = e.time;
    dir_close(&e);
    return Stamp::found;
}

// Why a fixed part cannot start a record of a Version 7 data file, or
// null. Any compiler writes zones from 1 and no negative net or node, and
// the lookup refuses a record without packed names; a walk that met such a
// record has lost step with the records (a write-back over another
// version of the file, a damaged copy), so nothing after it can be trusted.
const char* record_problem(const V7Record& r, char* why, size_t room) {
    if (r.zone < 1)
        snprintf(why, room, "zone %d", r.zone);
    else if (r.net < 0)
        snprintf(why, room, "net %d", r.net);
    else if (r.node < 0)
        snprintf(why, room, "node %d", r.node);
    else if (r.packed_length == 0)
        snprintf(why, room, "no names");
    else
        return nullptr;
    return why;
}

// Reads the fixed parts one after another, stepping over the variable parts.
// The walk stops at a record cut off by the end of the file or one that
// cannot be a record: `damage` then tells where and why, and the entries
// hold the records before it. False when the file could not be read to
// its end (a read error is no end of the file).
bool collect_entries(FILE* data, std::vector<Entry>& entries, std::string& damage) {
    uint8_t fixed[V7_FIXED_SIZE];
    uint8_t skip[3 * 255];
    long offset = 0;
    size_t got;
    while ((got = fs_read(fixed, 1, sizeof fixed, data)) == sizeof fixed) {
        V7Record r;
        v7_decode_fixed(fixed, &r);
        char why[48];
        if (record_problem(r, why, sizeof why)) {
            damage = text_format("record at offset %ld is damaged (%s)", offset, why);
            break;
        }
        size_t rest = static_cast<size_t>(v7_record_size(&r) - V7_FIXED_SIZE);
        if (rest > 0 && fs_read(skip, 1, rest, data) != rest) {
            got = 1;
            break;
        }
        if (r.node == 0 || (r.node_flags & V7_FLAG_POINT)) {
            int16_t point_flag = (r.node_flags & V7_FLAG_POINT) ? 1 : 0;
            entries.push_back({r.zone, r.net, r.node, point_flag, static_cast<int32_t>(offset)});
            if (!report_plain())
                report_progress(text_format("     Net %d:%d/%-20d", r.zone, r.net, r.node).c_str());
        }
        offset += V7_FIXED_SIZE + static_cast<long>(rest);
    }
    if (damage.empty() && !feof(data)) return false;
    // Its offset would lead the node browser to a record that is not there.
    if (damage.empty() && got > 0)
        damage = text_format("record at offset %ld is cut short by the end of the file", offset);
    // Sorted, keeping of equal keys only the first one in the data file.
    std::stable_sort(entries.begin(), entries.end(), entry_less);
    entries.erase(std::unique(entries.begin(), entries.end(), same_key), entries.end());
    return true;
}

bool write_entries(const std::vector<Entry>& entries, FILE* out) {
    std::vector<uint8_t> bytes(entries.size() * NETINDEX_ENTRY);
    uint8_t* p = bytes.data();
    for (const Entry& e : entries) {
        put_le16(p, static_cast<uint16_t>(e.zone));
        put_le16(p + 2, static_cast<uint16_t>(e.net));
        put_le16(p + 4, static_cast<uint16_t>(e.node));
        put_le16(p + 6, static_cast<uint16_t>(e.point_flag));
        put_le32(p + 8, static_cast<uint32_t>(e.offset));
        p += NETINDEX_ENTRY;
    }
    return bytes.empty() || fs_write(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

void show_counts(const std::vector<Entry>& entries) {
    long nets = 0, points = 0;
    for (const Entry& e : entries) (e.point_flag ? points : nets) += 1;
    report_printf("     %ld net%s and %ld node%s with points indexed\n", nets, nets == 1 ? "" : "s",
                  points, points == 1 ? "" : "s");
}

}  // namespace

int netindex_compile(const char* base_path, const char* domain_name, int forced) {
    std::string data_path = std::string(base_path) + ".dat";
    uint16_t data_date = 0, data_time = 0;
    std::string index_path = std::string(base_path) + ".plt";
    // A directory or data file that cannot be read is an index not made,
    // not a domain without a nodelist; the old index stays.
    auto unreadable = [&](const std::string& path) {
        report_printf("     Unable to read %s: %s\n\n", path.c_str(), fs_reason().c_str());
        return -1;
    };
    Stamp data_stamp = file_stamp(data_path, &data_date, &data_time);
    if (data_stamp == Stamp::unreadable) return unreadable(fs_parent(data_path));
    if (data_stamp == Stamp::missing) {
        report_printf("     Error - Cannot find %s Index file\n\n", domain_name);
        return 0;
    }
    // One large read buffer, as the data file is read once from start to
    // end; declared first so that it outlives the stream.
    std::vector<char> buffer(1 << 16);
    FileHandle data(fs_fopen(data_path.c_str(), "rb"));
    if (!data && fs_last_error() == ENOENT) {  // gone since it was listed
        report_printf("     Error - Cannot open %s index file\n\n", domain_name);
        return 0;
    }
    if (!data) return unreadable(data_path);
    uint16_t index_date = 0, index_time = 0;
    if (!forced) {
        Stamp index_stamp = file_stamp(index_path, &index_date, &index_time);
        if (index_stamp == Stamp::unreadable) return unreadable(fs_parent(index_path));
        if (index_stamp == Stamp::found &&
            (index_date > data_date || (index_date == data_date && index_time > data_time))) {
            report_printf("     Skipping due to later time stamp on Pelto index file\n\n");
            return 1;
        }
    }
    setvbuf(data.get(), buffer.data(), _IOFBF, buffer.size());
    std::string damage;
    std::vector<Entry> entries;
    if (!collect_entries(data.get(), entries, damage)) return unreadable(data_path);
    data.reset();
    if (report_plain())
        show_counts(entries);
    else
        report_progress("     Writing Index");
    // The index is written beside the old one and renamed over it, so a
    // failed write never leaves a cut index newer than its data file.
    if (fs_replace(index_path.c_str(), [&](FILE* out) { return write_entries(entries, out); }) !=
        0) {
        report_printf("     Unable to write %s: %s\n\n", index_path.c_str(), fs_reason().c_str());
        return -1;
    }
    if (!damage.empty()) {
        report_printf("     Error - %s: %s: the index holds only what comes before it\n\n",
                      data_path.c_str(), damage.c_str());
        return -2;
    }
    report_printf("     %s Nodelist compiled.      \n\n", domain_name);
    return 1;
}
