// Writing mail packets: a new packet for the current message, the current
// message appended with the system's Via line, one packet appended to
// another, and a copy under a new destination. Every write keeps the packet
// readable at each moment: new bytes go past the old terminator first, and
// one last byte turns that terminator into the next message's type word
// (02 00 follows 00 00 in its second byte). A failed write cuts the file back.
#include "netmail/packet.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "common/bytes.h"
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

// The one-byte step that links new bytes behind the terminator into the
// packet, then the flush. The caller cuts the file back on failure; a link
// that may already be in the file when the flush fails is undone first, or
// the cut-back would leave the packet without its terminator.
bool link_tail(FILE* f, long terminator_at, bool sync) {
    const uint8_t type = 2;
    if (fseek(f, terminator_at, SEEK_SET) != 0 || !write_all(f, &type, 1)) return false;
    if ((sync ? fs_sync(f) : fs_flush(f)) == 0) return true;
    const int reason = fs_last_error();
    const uint8_t terminator = 0;
    fs_write_at(f, &terminator, 1, terminator_at);
    fs_set_error(reason);
    return false;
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
    if (!last.line.empty() && t.tm_min == w.tm_min && t.tm_hour == w.tm_hour && t.tm_mday == w.tm_mday &&
        t.tm_mon == w.tm_mon && t.tm_year == w.tm_year && addr_compare(&origin, &last.origin) == 0 &&
        strcmp(origin.domain, last.origin.domain) == 0)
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
bool append_text(std::string& out, FILE* stream) {
    if (!stream || fseek(stream, MSG_HEADER_SIZE, SEEK_SET) != 0) return false;
    char buf[8192];
    int last = -1;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stream)) > 0) {
        // Runs between NUL bytes are copied whole.
        for (const char *p = buf, *end = buf + n; p < end;) {
            const char* nul = static_cast<const char*>(memchr(p, '\0', static_cast<size_t>(end - p)));
            const char* stop = nul ? nul : end;
            out.append(p, static_cast<size_t>(stop - p));
            p = nul ? nul + 1 : end;
        }
        for (size_t i = n; i-- > 0;)
            if (buf[i] != '\0') {
                last = static_cast<unsigned char>(buf[i]);
                break;
            }
    }
    if (ferror(stream)) return false;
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
    if (!append_text(out, msg_stream())) return false;
    out += via_line(m);
    out.append(3, '\0');   // end of the text, then the terminator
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
    put_le16(h + 18, 2);   // packet type
    put_le16(h + 20, static_cast<uint16_t>(origin.net));
    put_le16(h + 22, static_cast<uint16_t>(m.dest_net));
    h[24] = PKT_PRODUCT_CODE;
    put_le16(h + 34, static_cast<uint16_t>(origin.zone));
    put_le16(h + 36, static_cast<uint16_t>(m.dest_zone));
    h[41] = 0x01;            // capability word, byte-swapped copy
    put_le16(h + 44, 0x0001);  // capability word: type 2+
    put_le16(h + 46, static_cast<uint16_t>(origin.zone));
    put_le16(h + 48, static_cast<uint16_t>(m.dest_zone));
    put_le16(h + 50, static_cast<uint16_t>(origin.point));
    put_le16(h + 52, static_cast<uint16_t>(m.dest_point));
}

}  // namespace

int packet_create(const char* path) {
    FileHandle out = open_unbuffered(path, "wb");
    if (!out) return 1;
    uint8_t h[PKT_HEADER_SIZE + 2];
    new_packet_bytes(h);
    bool ok = write_all(out.get(), h, sizeof h);
    ok = fs_close(out) == 0 && ok;
    if (!ok) {
        int reason = fs_last_error();
        fs_remove(path);
        fs_set_error(reason);
    }
    return ok ? 0 : 1;
}

int packet_writer_open(PacketWriter& writer, const char* path) {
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
    } else if (length = fs_length(f); !ends_in_terminator(f, length)) {
        fclose(f);   // not a packet this writer can append to: "Bad message"
        return 1;
    }
    writer.file = f;
    writer.path = path;
    writer.length = length;
    writer.created = created;
    return 0;
}

int packet_writer_append_tail(PacketWriter& writer, std::string_view tail) {
    if (!writer.file || tail.size() < 2) return 1;
    const long length = writer.length;
    // The new bytes past the terminator first, then the one byte that links
    // them in: positioned writes, as the file's length is known.
    const uint8_t type = 2;
    bool ok = fs_write_at(writer.file, tail.data(), tail.size(), length) == 0 &&
              fs_write_at(writer.file, &type, 1, length - 2) == 0;
    if (!ok) {
        int reason = errno;   // for the caller's log line
        fs_cut_back(writer.file, length);
        errno = reason;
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
    if (length == writer.length) return 0;
    const uint8_t terminator = 0;
    if (fs_write_at(writer.file, &terminator, 1, length - 2) != 0 ||
        fs_cut_back(writer.file, length) != 0)
        return 1;
    writer.length = length;
    return 0;
}

int packet_writer_close(PacketWriter& writer) {
    int rc = 0;
    if (writer.file && fclose(writer.file) != 0) {
        fs_set_error(errno);
        rc = 1;
    }
    writer = PacketWriter{};
    return rc;
}

int packet_append(const char* path) {
    PacketWriter writer;
    if (!fs_exists(path)) return 1;   // an existing packet only
    if (packet_writer_open(writer, path) != 0) return 1;
    int rc = packet_writer_append(writer);
    if (packet_writer_close(writer) != 0) rc = 1;
    return rc;
}

int packet_add_message(const char* path) {
    PacketWriter writer;
    if (packet_writer_open(writer, path) != 0) return 1;
    const bool created = writer.created;
    int rc = packet_writer_append(writer);
    if (packet_writer_close(writer) != 0) rc = 1;
    // A packet made for this message alone goes again with it: an empty
    // packet would have the mailer call for nothing.
    if (rc != 0 && created) {
        int reason = fs_last_error();
        fs_remove(path);
        fs_set_error(reason);
    }
    return rc;
}

int packet_merge(const char* source, const char* target) {
    if (ascii_iequal(source, target)) return 0;
    FileHandle src = open_unbuffered(source, "rb");
    if (!src) return 1;
    long src_length = fs_length(src.get());
    if (src_length < 0 || !ends_in_terminator(src.get(), src_length)) return 1;
    uint8_t type[2];
    if (fseek(src.get(), PKT_HEADER_SIZE, SEEK_SET) != 0 || fread(type, 1, 2, src.get()) != 2)
        return not_a_packet(), 1;
    bool has_messages = type[0] == 2 && type[1] == 0;
    // Anything but a packed message or the terminator: leave both alone.
    if (!has_messages && (type[0] != 0 || type[1] != 0)) return not_a_packet(), 1;
    // Appended as the packer appends: the messages past the terminator and
    // on the disk first, then the one byte that links them in. Any failure
    // puts the terminator back and cuts the target to its old length.
    if (!fs_exists(target)) {
        fs_set_error(ENOENT);
        return 1;
    }
    PacketWriter writer;
    if (packet_writer_open(writer, target) != 0) return 1;
    const long length = writer.length;
    bool ok = !has_messages || (copy_rest(src.get(), PKT_HEADER_SIZE + 2, writer.file, length) &&
                                fs_sync(writer.file) == 0 && link_tail(writer.file, length - 2, true));
    if (!ok) {
        const int reason = fs_last_error();
        fs_cut_back(writer.file, length);
        packet_writer_close(writer);
        fs_set_error(reason);
        return 1;
    }
    if (packet_writer_close(writer) != 0) return 1;
    src.reset();
    fs_remove(source);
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
    bool ok = write_all(dst.get(), h, sizeof h) &&
              copy_rest(src.get(), PKT_HEADER_SIZE, dst.get(), PKT_HEADER_SIZE) &&
              fs_sync(dst.get()) == 0;
    ok = fs_close(dst) == 0 && ok;
    if (!ok) {
        int reason = fs_last_error();
        fs_remove(target);
        fs_set_error(reason);
        return 1;
    }
    src.reset();
    fs_remove(source);
    return 0;
}
