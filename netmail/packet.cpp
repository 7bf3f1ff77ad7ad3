// Writing mail packets: a new packet for the current message, the current
// message appended with the system's Via line, one packet appended to
// another, and a copy under a new destination. Every write keeps the packet
// readable at each moment: new bytes go past the old terminator first, and
// one last byte turns that terminator into the next message's type word
// (02 00 follows 00 00 in its second byte). A failed write cuts the file back.
// Before a packet is first appended to, it is walked from its header, so a
// packet whose readers stop short of its end is mended first.
#include "netmail/packet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/log.h"
#include "common/text.h"
#include "common/version.h"
#include "netmail/message.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool write_all(FILE* f, const void* data, size_t size) {
    return size == 0 || fs_write(data, 1, size, f) == size;
}

void put16(std::string& out, int value) {
    uint8_t b[2];
    put_le16(b, static_cast<uint16_t>(value));
    out.append(reinterpret_cast<const char*>(b), 2);
}

// A string of a record field with its NUL, never longer than the field.
void put_text(std::string& out, const char* text, size_t width) {
    out.append(text, strnlen(text, width - 1));
    out.push_back('\0');
}

FtnAddress origin_for(int zone, const char* domain) {
    FtnAddress origin{};
    if (!sysaddr_for_zone(zone, domain, &origin)) origin = FtnAddress{};
    return origin;
}

// Unbuffered: a failed write leaves nothing behind in a buffer that a later
// flush or close could still put into the file.
FileHandle open_unbuffered(const char* path, const char* mode) {
    FileHandle f(fs_fopen(path, mode));
    if (f) setvbuf(f.get(), nullptr, _IONBF, 0);
    return f;
}

// A file that is no packet fails as a bad message.
bool not_a_packet() {
    fs_set_error(EBADMSG);
    return false;
}

// True when the file ends in the two zero bytes of a terminator and is long
// enough to hold a header before it.
bool ends_in_terminator(FILE* f, long length) {
    if (length < PKT_HEADER_SIZE + 2 || fseek(f, length - 2, SEEK_SET) != 0) return not_a_packet();
    uint8_t t[2];
    return (fread(t, 1, 2, f) == 2 && t[0] == 0 && t[1] == 0) || not_a_packet();
}

// The line is made again only when the origin or the minute changes, as a
// run packs many messages from one address within a minute.
const std::string& via_line(const MessageRecord& m) {
    static struct {
        struct tm when {};
        FtnAddress origin{};
        std::string line;
    } last;
    const struct tm t = sys_localtime(sys_time());
    const FtnAddress origin = origin_for(m.orig_zone, m.domain);
    const struct tm& w = last.when;
    if (!last.line.empty() && t.tm_min == w.tm_min && t.tm_hour == w.tm_hour &&
        t.tm_mday == w.tm_mday && t.tm_mon == w.tm_mon && t.tm_year == w.tm_year &&
        addr_compare(&origin, &last.origin) == 0 && strcmp(origin.domain, last.origin.domain) == 0)
        return last.line;
    char address[80];
    addr_format_full(&origin, address);
    char when[40];
    snprintf(when, sizeof when, "%s %02d %04d at %02d:%02d", kMonths[t.tm_mon % 12], t.tm_mday,
             t.tm_year + 1900, t.tm_hour, t.tm_min);
    char line[200];
    snprintf(line, sizeof line, "\001Via Pelto %s %s, %s\r", pelto_version(), address, when);
    last.when = t;
    last.origin = origin;
    last.line = line;
    return last.line;
}

// The message text from offset 190 without its NUL bytes, ended by a line
// break when it does not end in one.
bool append_text(std::string& out) {
    std::string_view text;
    std::string room;
    bool failed = false;
    if (!msg_text_seek(MSG_HEADER_SIZE) || !msg_text_rest(text, room, &failed) || failed)
        return false;
    int last = -1;
    // Runs between NUL bytes are copied whole.
    for (size_t at = 0; at < text.size();) {
        size_t nul = text.find('\0', at);
        size_t stop = nul == std::string_view::npos ? text.size() : nul;
        out.append(text.data() + at, stop - at);
        if (stop > at) last = static_cast<unsigned char>(text[stop - 1]);
        at = stop + 1;
    }
    if (last != -1 && last != '\n' && last != '\r') out += "\r\n";
    return true;
}

}  // namespace

bool packet_message_tail(std::string& out) {
    const MessageRecord& m = *msg_current();
    put16(out, m.orig_node);
    put16(out, m.dest_node);
    put16(out, m.orig_net);
    put16(out, m.dest_net);
    put16(out, packed_attribute(m.attribute));
    put16(out, m.cost);
    // Readers take exactly 20 bytes of date: a shorter text is padded.
    char date[20] = {};
    memcpy(date, m.date, strnlen(m.date, 19));
    out.append(date, 20);
    put_text(out, m.to, sizeof m.to);
    put_text(out, m.from, sizeof m.from);
    put_text(out, m.subject, sizeof m.subject);
    if (!append_text(out)) return false;
    out += via_line(m);
    out.append(3, '\0');  // end of the text, then the terminator
    return true;
}

namespace {

// Copies `source` from `offset` to its end into `target` at `at`.
bool copy_rest(FILE* source, long offset, FILE* target, long at) {
    if (fseek(source, offset, SEEK_SET) != 0 || fseek(target, at, SEEK_SET) != 0) return false;
    char buf[16384];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, source)) > 0)
        if (!write_all(target, buf, n)) return false;
    return !ferror(source);
}

}  // namespace

uint16_t packed_attribute(uint16_t attribute) { return attribute & PKT_ATTRIBUTE_MASK; }

namespace {

// The header and terminator of a new packet to the current message's
// destination.
void new_packet_bytes(uint8_t (&h)[PKT_HEADER_SIZE + 2]) {
    const MessageRecord& m = *msg_current();
    FtnAddress origin = origin_for(m.dest_zone, m.domain);
    struct tm t = sys_localtime(sys_time());
    memset(h, 0, sizeof h);
    put_le16(h + 0, static_cast<uint16_t>(origin.node));
    put_le16(h + 2, static_cast<uint16_t>(m.dest_node));
    put_le16(h + 4, static_cast<uint16_t>(t.tm_year));
    put_le16(h + 6, static_cast<uint16_t>(t.tm_mon));
    put_le16(h + 8, static_cast<uint16_t>(t.tm_mday));
    put_le16(h + 10, static_cast<uint16_t>(t.tm_hour));
    put_le16(h + 12, static_cast<uint16_t>(t.tm_min));
    put_le16(h + 14, static_cast<uint16_t>(t.tm_sec));
    put_le16(h + 18, 2);  // packet type
    put_le16(h + 20, static_cast<uint16_t>(origin.net));
    put_le16(h + 22, static_cast<uint16_t>(m.dest_net));
    h[24] = PKT_PRODUCT_CODE;
    put_le16(h + 34, static_cast<uint16_t>(origin.zone));
    put_le16(h + 36, static_cast<uint16_t>(m.dest_zone));
    h[41] = 0x01;              // capability word, byte-swapped copy
    put_le16(h + 44, 0x0001);  // capability word: type 2+
    put_le16(h + 46, static_cast<uint16_t>(origin.zone));
    put_le16(h + 48, static_cast<uint16_t>(m.dest_zone));
    put_le16(h + 50, static_cast<uint16_t>(origin.point));
    put_le16(h + 52, static_cast<uint16_t>(m.dest_point));
}

}  // namespace

namespace {

// Reads a packet forward for the walk, a block at a time, without moving
// the stream.
struct WalkReader {
    FILE* file;
    long length;
    std::vector<char> block = std::vector<char>(64 * 1024);
    long at = 0, size = 0;  // the block's offset in the file and the bytes it holds
    bool failed = false;

    bool holds(long offset) const { return offset >= at && offset < at + size; }
    bool load(long offset) {
        // No more than the file holds: asking past its end costs a read.
        const long want = std::min(static_cast<long>(block.size()), length - offset);
        const long n = fs_read_at(file, block.data(), static_cast<size_t>(want), offset);
        if (n < 0) {
            failed = true;
            fs_set_error(errno);
        }
        at = offset;
        size = std::max(n, 0L);
        return size > 0;
    }
    // The byte at `offset`; -1 past the end.
    int byte(long offset) {
        if (offset >= length || (!holds(offset) && !load(offset))) return -1;
        return static_cast<unsigned char>(block[static_cast<size_t>(offset - at)]);
    }
    // The little-endian word at `offset`; -1 when the file ends first.
    int word(long offset) {
        const int low = byte(offset), high = byte(offset + 1);
        return low < 0 || high < 0 ? -1 : low | high << 8;
    }
    // The offset of the first NUL in [offset, limit); -1 when there is none.
    long nul(long offset, long limit) {
        limit = std::min(limit, length);
        while (offset < limit) {
            if (!holds(offset) && !load(offset)) return -1;
            const long stop = std::min(limit, at + size);
            const char* from = block.data() + (offset - at);
            if (const void* p = memchr(from, 0, static_cast<size_t>(stop - offset)))
                return offset + (static_cast<const char*>(p) - from);
            offset = stop;
        }
        return -1;
    }
};

// The offset just past the packed message whose fields begin at `offset`
// (after its type word), or -1 when the file ends inside it. `whole` asks
// for a message a strict reader takes: names within their fields, and a
// text, as every message this system writes has its Via line. Behind the
// terminator only such messages are linked in, so zeros or the first part
// of a message cut off are never mistaken for one.
long message_end(WalkReader& r, long offset, bool whole) {
    long p = offset + 32;  // six words and the date
    if (p > r.length) return -1;
    for (long width : {36L, 36L, 72L}) {  // to, from, subject
        const long nul = r.nul(p, whole ? p + width : r.length);
        if (nul < 0) return -1;
        p = nul + 1;
    }
    const long nul = r.nul(p, r.length);
    if (nul < 0 || (whole && nul == p)) return -1;
    return nul + 1;
}

// Where a packet's readers stop and what lies behind that point.
struct PacketEnd {
    long length = 0;          // of the file
    long end = 0;             // the first terminator: where readers stop
    std::vector<long> links;  // terminators with a whole message behind them, from `end` on
    int behind = 0;           // whole messages behind `end`
    long sound = 0;           // where the terminator goes: after the last of them
    bool terminated = false;  // the two bytes at `sound` are already a terminator
    bool mended() const { return links.empty() && sound + 2 == length && terminated; }
    long cut() const { return std::max(length - (sound + 2), 0L); }
};

// Walks the packet from its header. False when the file is no packet that
// ends in a terminator where its readers stop (a message cut off, or two
// bytes that are neither a message's type word nor a terminator), or when
// it cannot be read.
bool walk_packet(FILE* f, PacketEnd& out) {
    WalkReader r{f, fs_length(f)};
    out = PacketEnd{};
    out.length = r.length;
    if (r.length < PKT_HEADER_SIZE + 2) return r.length >= 0 && not_a_packet();
    long p = PKT_HEADER_SIZE;
    for (int type; (type = r.word(p)) != 0;) {
        if (type != 2 || (p = message_end(r, p + 2, false)) < 0) return !r.failed && not_a_packet();
    }
    out.end = p;
    // Behind it: whole messages, each after a type word or a terminator.
    for (int type; (type = r.word(p)) == 0 || type == 2;) {
        const long next = message_end(r, p + 2, true);
        if (next < 0) break;
        if (type == 0) out.links.push_back(p);
        ++out.behind;
        p = next;
    }
    out.sound = p;
    out.terminated = r.word(p) == 0;
    return !r.failed;
}

// Says in the log what was done about the bytes behind a packet's end:
// whole messages `linked` ("Linked in", or "Merged" into another packet),
// other bytes `cut`.
void report_behind_end(const std::string& path, const PacketEnd& e, const char* linked,
                       const char* cut) {
    char text[1200];
    if (e.behind > 0) {
        snprintf(text, sizeof text, "%s %d message%s found after the end of packet %s", linked,
                 e.behind, e.behind == 1 ? "" : "s", path.c_str());
        log_line(text);
    }
    if (e.cut() > 0) {
        snprintf(text, sizeof text, "%s %ld byte%s after the end of packet %s: no whole message",
                 cut, e.cut(), e.cut() == 1 ? "" : "s", path.c_str());
        log_line(text);
    }
}

// Mends a packet as walked: the terminator after the last whole message
// and the file cut there first, both behind the point where readers stop,
// then each terminator before them turned into a type word, each step
// leaving a whole packet. 0 done.
int mend_packet(FILE* f, const PacketEnd& e) {
    const uint8_t terminator[2] = {0, 0};
    if (e.sound + 2 != e.length || !e.terminated) {
        if ((!e.terminated && fs_write_at(f, terminator, 2, e.sound) != 0) ||
            fs_truncate(f, e.sound + 2) != 0)
            return 1;
    }
    const uint8_t type = 2;
    for (long at : e.links)
        if (fs_write_at(f, &type, 1, at) != 0) return 1;
    return fs_sync(f);
}

// Walks the open packet and mends it; `length` gets its length. False when
// it is no packet to append to or cannot be mended (fs_reason says why).
bool settle(FILE* f, const std::string& path, long& length) {
    PacketEnd e;
    if (!walk_packet(f, e)) return false;
    if (!e.mended()) {
        if (mend_packet(f, e) != 0) return false;
        report_behind_end(path, e, "Linked in", "Cut off");
    }
    length = e.sound + 2;
    return true;
}

// After a failed write: whatever lies past `length` was written by the
// failed step and is taken back (the terminator before it put back, then
// the file cut). True when the file is that whole packet again, with the
// reason of the failure before kept for the caller; false with the reason
// the take-back failed.
bool take_back(PacketWriter& writer) {
    const int reason = fs_last_error();
    uint8_t at_end = 1;
    const long read = fs_read_at(writer.file, &at_end, 1, writer.length - 2);
    if (read != 1) {
        if (read == 0) fs_set_error(EIO);  // shorter than the packet it held
        return false;
    }
    if (at_end != 0) {
        at_end = 0;
        if (fs_write_at(writer.file, &at_end, 1, writer.length - 2) != 0) return false;
    }
    // The file is cut only once the terminator is there: a cut with a type
    // word left last would end the packet inside a message.
    if (fs_truncate(writer.file, writer.length) != 0) return false;
    fs_set_error(reason);
    return true;
}

// A failed write: nothing known about the file's end is trusted until the
// packet has been looked at again. The write's reason stays the one told.
void failed_write(PacketWriter& writer) {
    const int reason = fs_last_error();
    writer.suspect = true;
    take_back(writer);
    fs_set_error(reason);
}

// In the log: what a failed write left in a packet could not be taken back,
// so it may be sent twice (a later run links in whole messages it finds
// behind the end). `what` names what was written.
void report_not_taken_back(const std::string& what, const std::string& packet,
                           const std::string& why) {
    log_note(
        text_format("Unable to take back %s from %s: %s", what.c_str(), packet.c_str(), why.c_str())
            .c_str());
}

// Before a writer that saw a failure writes again: the failed bytes taken
// back and the whole packet walked anew.
bool recheck(PacketWriter& writer) {
    if (!take_back(writer)) return false;
    long length = 0;
    if (!settle(writer.file, writer.path, length)) return false;
    writer.length = length;
    writer.suspect = false;
    return true;
}

}  // namespace

int packet_writer_open(PacketWriter& writer, const char* path, long known_length) {
    packet_writer_close(writer);
    // Unbuffered: a failed write leaves nothing behind in a buffer that a
    // later flush or close could still put into the file.
    bool created = false;
    FILE* f = fs_fopen_update(path, created);
    if (!f) return 1;
    long length = PKT_HEADER_SIZE + 2;
    if (created) {
        uint8_t h[PKT_HEADER_SIZE + 2];
        new_packet_bytes(h);
        if (fs_write_at(f, h, sizeof h, 0) != 0) {
            const int reason = fs_last_error();
            fclose(f);
            fs_remove(path);
            fs_set_error(reason);
            return 1;
        }
    } else if (known_length < 0 || (length = fs_length(f)) != known_length ||
               !ends_in_terminator(f, length)) {
        // Not as this run left it, or not seen yet in this run: walked.
        if (!settle(f, path, length)) {
            const int reason = fs_last_error();
            fclose(f);  // not a packet this writer can append to
            fs_set_error(reason);
            return 1;
        }
    }
    writer.file = f;
    writer.path = path;
    writer.length = length;
    writer.created = created;
    writer.suspect = false;
    return 0;
}

int packet_writer_append_tail(PacketWriter& writer, std::string_view tail) {
    if (!writer.file || tail.size() < 2) return 1;
    if (writer.suspect && !recheck(writer)) return 1;
    const long length = writer.length;
    // The new bytes past the terminator first, then the one byte that links
    // them in: positioned writes, as the file's length is known.
    const uint8_t type = 2;
    bool ok = fs_write_at(writer.file, tail.data(), tail.size(), length) == 0 &&
              fs_write_at(writer.file, &type, 1, length - 2) == 0;
    if (!ok) {
        failed_write(writer);
        return 1;
    }
    writer.length = length + static_cast<long>(tail.size());
    return 0;
}

int packet_writer_append(PacketWriter& writer) {
    if (!writer.file) return 1;
    std::string tail;
    if (!packet_message_tail(tail)) return 1;
    return packet_writer_append_tail(writer, tail);
}

int packet_writer_cut(PacketWriter& writer, long length) {
    if (!writer.file || length < PKT_HEADER_SIZE + 2 || length > writer.length) return 1;
    if (length == writer.length && !writer.suspect) return 0;
    // What lies past `length` is unwanted from now on, whether or not the
    // cut succeeds: a failed one is done again before the next write.
    writer.length = length;
    if (take_back(writer)) {
        writer.suspect = false;
        return 0;
    }
    writer.suspect = true;
    return 1;
}

int packet_writer_close(PacketWriter& writer) {
    int rc = 0;
    if (writer.file && writer.suspect && !take_back(writer)) rc = 1;
    if (writer.file && fclose(writer.file) != 0) {
        if (rc == 0) fs_set_error(errno);  // else a failed take-back's reason is told
        rc = 1;
    }
    writer = PacketWriter{};
    return rc;
}

namespace {

// Ends an append of the current message (`rc` its result): closes the
// writer and, after a failure, removes a packet made for this message alone
// (an empty packet would have the mailer call for nothing). A failed write
// that could not be taken back is logged: the message may then leave twice.
// The result with the close's; the first failure's reason is kept.
int finish_append(PacketWriter& writer, int rc) {
    const std::string path = writer.path;
    const bool created = writer.created, suspect = writer.suspect;
    int reason = fs_last_error();
    std::string left;  // why bytes of a failed write stay in the packet
    if (packet_writer_close(writer) != 0) {
        if (rc == 0) reason = fs_last_error();
        if (suspect) left = fs_reason();
        rc = 1;
    }
    if (rc != 0 && created && fs_remove(path.c_str()) == 0) left.clear();
    if (!left.empty()) {
        const MessageRecord& m = *msg_current();
        FtnAddress to{m.dest_zone, m.dest_net, m.dest_node, m.dest_point, {}};
        strcpy(to.domain, m.domain);
        char address[80];
        report_not_taken_back(std::string("the message to ") + addr_format_full(&to, address), path,
                              left);
    }
    fs_set_error(reason);
    return rc;
}

}  // namespace

int packet_append(const char* path) {
    PacketWriter writer;
    if (!fs_exists(path)) return 1;  // an existing packet only
    if (packet_writer_open(writer, path) != 0) return 1;
    return finish_append(writer, packet_writer_append(writer));
}

int packet_add_message(const char* path) {
    fs_set_error(0);  // a packet refused as incomplete has no system error
    PacketWriter writer;
    if (packet_writer_open(writer, path) != 0) return 1;
    return finish_append(writer, packet_writer_append(writer));
}

namespace {

// Copies the messages of the walked packet `source` (from its first
// message's fields up to the last whole message, the terminators between
// them turned into type words) to `target` at `at`, then a terminator.
// The bytes written, or -1.
long copy_messages(FILE* source, const PacketEnd& e, FILE* target, long at) {
    const long from = PKT_HEADER_SIZE + 2;
    std::vector<char> buf(64 * 1024);
    auto link = e.links.begin();
    for (long p = from; p < e.sound;) {
        const long n = fs_read_at(
            source, buf.data(),
            static_cast<size_t>(std::min<long>(static_cast<long>(buf.size()), e.sound - p)), p);
        if (n <= 0) {
            if (n == 0)
                fs_set_error(EIO);
            else
                fs_set_error(errno);
            return -1;
        }
        for (; link != e.links.end() && *link < p + n; ++link)
            if (*link >= p) buf[static_cast<size_t>(*link - p)] = 2;
        if (fs_write_at(target, buf.data(), static_cast<size_t>(n), at + (p - from)) != 0)
            return -1;
        p += n;
    }
    const uint8_t terminator[2] = {0, 0};
    const long size = e.sound - from;
    if (fs_write_at(target, terminator, 2, at + size) != 0) return -1;
    return size + 2;
}

}  // namespace

int packet_merge(const char* source, const char* target) {
    if (ascii_iequal(source, target)) return 0;
    FileHandle src = open_unbuffered(source, "rb");
    if (!src) return 1;
    // Anything but a packet whose readers stop at a terminator: both are
    // left alone.
    PacketEnd from;
    if (!walk_packet(src.get(), from)) return 1;
    if (!fs_exists(target)) {
        fs_set_error(ENOENT);
        return 1;
    }
    PacketWriter writer;
    if (packet_writer_open(writer, target) != 0) return 1;
    // Appended as the packer appends: the messages past the terminator and
    // on the disk first, then the one byte that links them in, on the disk
    // too before the source goes. Any failure takes back what was written.
    const long length = writer.length;
    long copied = 0;
    if (from.sound > PKT_HEADER_SIZE) {
        const uint8_t type = 2;
        copied = copy_messages(src.get(), from, writer.file, length);
        bool ok = copied > 0 && fs_sync(writer.file) == 0 &&
                  fs_write_at(writer.file, &type, 1, length - 2) == 0 && fs_sync(writer.file) == 0;
        if (!ok) {
            failed_write(writer);
            const int reason = fs_last_error();
            if (packet_writer_close(writer) != 0)
                report_not_taken_back(std::string("the messages of ") + source, target,
                                      fs_reason());
            fs_set_error(reason);
            return 1;
        }
        writer.length = length + copied;
    }
    src.reset();
    // The source goes once its messages are linked into the target and on
    // the disk. When it cannot be removed they are taken out of the target
    // again, as in both they would be sent twice; only when that fails too
    // do they stay in both. The reason is the removal's, for the caller.
    if (fs_remove(source) != 0) {
        const int reason = fs_last_error();
        const std::string why = fs_reason();
        // A cut that fails is tried once more as the writer is closed.
        if (packet_writer_cut(writer, length) != 0 && packet_writer_close(writer) != 0)
            report_not_taken_back(std::string("the messages of ") + source, target,
                                  fs_reason() + " (" + source + " stays: " + why + ")");
        packet_writer_close(writer);
        fs_set_error(reason);
        return 1;
    }
    // Synced before the source went: a failing close takes nothing back.
    packet_writer_close(writer);
    if (!from.mended()) report_behind_end(source, from, "Merged", "Left out");
    return 0;
}

int packet_readdress(const char* source, const char* target, const FtnAddress* address) {
    FileHandle src = open_unbuffered(source, "rb");
    if (!src) return 1;
    // Never write over a packet that is there: its mail would be lost.
    if (fs_exists(target)) {
        fs_set_error(EEXIST);
        return 1;
    }
    uint8_t h[PKT_HEADER_SIZE];
    if (fread(h, 1, sizeof h, src.get()) != sizeof h) return not_a_packet(), 1;
    // A packet is copied as its readers will see it, with the whole
    // messages behind its first terminator; anything else as it is.
    PacketEnd from;
    const bool walked = walk_packet(src.get(), from);
    FileHandle dst = open_unbuffered(target, "wb");
    if (!dst) return 1;
    FtnAddress origin = origin_for(address->zone, address->domain);
    put_le16(h + 0, static_cast<uint16_t>(origin.node));
    put_le16(h + 2, static_cast<uint16_t>(address->node));
    put_le16(h + 20, static_cast<uint16_t>(origin.net));
    put_le16(h + 22, static_cast<uint16_t>(address->net));
    put_le16(h + 34, static_cast<uint16_t>(origin.zone));
    put_le16(h + 36, static_cast<uint16_t>(address->zone));
    put_le16(h + 46, static_cast<uint16_t>(origin.zone));
    put_le16(h + 48, static_cast<uint16_t>(address->zone));
    put_le16(h + 50, static_cast<uint16_t>(origin.point));
    put_le16(h + 52, static_cast<uint16_t>(address->point));
    const uint8_t type[2] = {static_cast<uint8_t>(from.sound > PKT_HEADER_SIZE ? 2 : 0), 0};
    bool ok = write_all(dst.get(), h, sizeof h) &&
              (walked ? fs_write_at(dst.get(), type, 2, PKT_HEADER_SIZE) == 0 &&
                            (type[0] == 0 ||
                             copy_messages(src.get(), from, dst.get(), PKT_HEADER_SIZE + 2) > 0)
                      : copy_rest(src.get(), PKT_HEADER_SIZE, dst.get(), PKT_HEADER_SIZE)) &&
              fs_sync(dst.get()) == 0;
    ok = fs_close(dst) == 0 && ok;
    src.reset();
    // A source that cannot be removed takes its copy with it: in both
    // packets the messages would be sent twice.
    if (ok && fs_remove(source) != 0) ok = false;
    if (!ok) {
        int reason = fs_last_error();
        fs_remove(target);
        fs_set_error(reason);
        return 1;
    }
    if (walked && !from.mended()) report_behind_end(source, from, "Copied", "Left out");
    return 0;
}
