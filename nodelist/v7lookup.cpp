// Lookup of one address in the Version 7 nodelist of its domain, the reader
// of one data record and the write-back of an edited record. The files stay
// open between lookups while they are unchanged (v7files.h); a compiler that
// replaces them is seen at the next lookup.
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/config.h"
#include "nodelist/v7.h"
#include "nodelist/v7files.h"
#include "platform/file.h"
#include "platform/fs.h"

char v7_base_path[V7_PATH_SIZE];
long v7_last_offset = -1;

namespace {

// The record read last, for the node editor's write-back: its packed text,
// written back with the edited fields, and the whole record as it was in
// the file and where, so that an edit goes only over that very record.
struct LastRecord {
    uint8_t packed[V7_PACKED_MAX];
    int packed_length = -1;
    std::string bytes;
    long offset = -1;
};
LastRecord g_last;

// The base-40 alphabet names 39 characters; the fortieth value, which only
// a damaged record holds, reads as a blank rather than ending the text.
const char kBase40[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789 ";
static_assert(sizeof kBase40 == 41);

// The base path with an extension, without a heap allocation per lookup.
struct BasePath {
    char text[V7_PATH_SIZE + 8];
    const char* c_str() const { return text; }
};
BasePath base_with(const char* extension) {
    BasePath path;
    snprintf(path.text, sizeof path.text, "%s%s", v7_base_path, extension);
    return path;
}

// Copies `length` characters from `from` (cut to `room` - 1) and terminates.
void copy_cut(char* out, int room, const char* from, int length) {
    if (!out) return;
    int n = length < room - 1 ? length : room - 1;
    memcpy(out, from, static_cast<size_t>(n));
    out[n] = '\0';
}

// A name from the unpacked text at `at`, of `length` characters, cut to the
// room of its output and shown in word capitals. A length that runs past
// the unpacked text takes only what is there.
void copy_name(char* out, int room, const std::string& text, size_t at, size_t length) {
    if (!out) return;
    if (at > text.size()) at = text.size();
    if (length > text.size() - at) length = text.size() - at;
    copy_cut(out, room, text.data() + at, static_cast<int>(length));
    capitalise_words(out);
}

FtnAddress record_key(const V7Record* record) {
    FtnAddress key{};
    key.zone = record->zone;
    key.net = record->net;
    key.node = record->node;
    key.point = (record->node_flags & V7_FLAG_POINT) ? record->hub_or_point : 0;
    return key;
}

int read_record(long offset, FtnAddress* address, V7Record* record, char* system_name,
                char* sysop_name, char* location, char* password, char* phone);

}  // namespace

void v7_decode_fixed(const uint8_t* b, V7Record* r) {
    r->zone = static_cast<int16_t>(get_le16(b));
    r->net = static_cast<int16_t>(get_le16(b + 2));
    r->node = static_cast<int16_t>(get_le16(b + 4));
    r->hub_or_point = static_cast<int16_t>(get_le16(b + 6));
    r->call_cost = get_le16(b + 8);
    r->message_fee = get_le16(b + 10);
    r->node_flags = get_le16(b + 12);
    r->modem_type = b[14];
    r->phone_length = b[15];
    r->password_length = b[16];
    r->system_name_length = b[17];
    r->sysop_name_length = b[18];
    r->location_length = b[19];
    r->packed_length = b[20];
    r->baud_rate = b[21];
}

void v7_encode_fixed(const V7Record* r, uint8_t* b) {
    put_le16(b, static_cast<uint16_t>(r->zone));
    put_le16(b + 2, static_cast<uint16_t>(r->net));
    put_le16(b + 4, static_cast<uint16_t>(r->node));
    put_le16(b + 6, static_cast<uint16_t>(r->hub_or_point));
    put_le16(b + 8, r->call_cost);
    put_le16(b + 10, r->message_fee);
    put_le16(b + 12, r->node_flags);
    b[14] = r->modem_type;
    b[15] = r->phone_length;
    b[16] = r->password_length;
    b[17] = r->system_name_length;
    b[18] = r->sysop_name_length;
    b[19] = r->location_length;
    b[20] = r->packed_length;
    b[21] = r->baud_rate;
}

long v7_record_size(const V7Record* r) {
    return V7_FIXED_SIZE + r->phone_length + r->password_length + r->packed_length;
}

void v7_select_files(const char* domain) {
    v7_base_path[0] = '\0';
    ConfigRecord* config = cfg_current();
    if (!config || !config->domains) return;
    const DomainEntry* chosen = config->domains;
    for (const DomainEntry* d = config->domains; d; d = d->next) {
        if (domain && text_iequal(d->name, domain)) {
            chosen = d;
            break;
        }
    }
    v7_join_base(config->nodelist_dir, chosen->nodelist, v7_base_path, sizeof v7_base_path);
}

void v7_join_base(const char* dir, const char* base, char* out, size_t size) {
    size_t n = strlen(dir);
    const char* slash = n == 0 || dir[n - 1] == '/' ? "" : "/";
    snprintf(out, size, "%s%s%s", dir, slash, base);
}

int v7_lookup(const FtnAddress* address, V7Record* record, char* system_name, char* sysop_name,
              char* location, char* password, char* phone) {
    v7_select_files(address->domain);
    long offset = -1;
    if (v7_base_path[0] != '\0')
        offset = v7_index_find(base_with(".NDX").c_str(), address, v7_compare_address);
    v7_last_offset = offset;
    if (offset < 0) {
        copy_cut(system_name, V7_SYSTEM_NAME_SIZE, "Unknown", 7);
        copy_cut(sysop_name, V7_SYSOP_NAME_SIZE, "Unknown", 7);
        return 0;
    }
    FtnAddress found{};
    return read_record(offset, &found, record, system_name, sysop_name, location, password, phone);
}

void v7_unpack(const uint8_t* packed, int count, char* text) {
    int n = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        unsigned word = get_le16(packed + i);
        char three[3];
        for (int k = 2; k >= 0; --k) {
            three[k] = kBase40[word % 40];
            word /= 40;
        }
        memcpy(text + n, three, 3);
        n += 3;
    }
    text[n] = '\0';
}

namespace {

// v7_read_record, and the record of a lookup.
int read_record(long offset, FtnAddress* address, V7Record* record, char* system_name,
                char* sysop_name, char* location, char* password, char* phone) {
    if (offset < 0) return 0;
    // Every length is one byte, so one read of the largest record takes any
    // record whole; the outputs then take only what fits them.
    uint8_t bytes[V7_FIXED_SIZE + 3 * 255];
    long got = v7files_read_data(base_with(".dat").c_str(), offset, bytes, sizeof bytes);
    if (got < V7_FIXED_SIZE) return 0;
    V7Record r;
    v7_decode_fixed(bytes, &r);
    if (r.packed_length == 0 || got < v7_record_size(&r)) return 0;
    const uint8_t* phone_bytes = bytes + V7_FIXED_SIZE;
    const uint8_t* password_bytes = phone_bytes + r.phone_length;
    const uint8_t* packed = password_bytes + r.password_length;

    char text[V7_PACKED_MAX / 2 * 3 + 1];
    v7_unpack(packed, r.packed_length, text);
    std::string names(text);
    copy_name(system_name, V7_SYSTEM_NAME_SIZE, names, 0, r.system_name_length);
    copy_name(sysop_name, V7_SYSOP_NAME_SIZE, names, r.system_name_length, r.sysop_name_length);
    copy_name(location, V7_LOCATION_SIZE, names,
              static_cast<size_t>(r.system_name_length) + r.sysop_name_length, r.location_length);
    // Phone and password may hold NULs; they end at the first one as text.
    copy_cut(phone, V7_PHONE_SIZE, reinterpret_cast<const char*>(phone_bytes), r.phone_length);
    copy_cut(password, V7_PASSWORD_SIZE, reinterpret_cast<const char*>(password_bytes),
             r.password_length);

    memcpy(g_last.packed, packed, r.packed_length);
    g_last.packed_length = r.packed_length;
    g_last.bytes.assign(reinterpret_cast<const char*>(bytes),
                        static_cast<size_t>(v7_record_size(&r)));
    g_last.offset = offset;
    if (record) *record = r;
    if (address) {
        *address = record_key(&r);
        address->domain[0] = '\0';
    }
    return 1;
}

}  // namespace

int v7_read_record(long offset, FtnAddress* address, V7Record* record, char* system_name,
                   char* sysop_name, char* location, char* password, char* phone) {
    return read_record(offset, address, record, system_name, sysop_name, location, password, phone);
}

int v7_write_record(V7Record* record, const char* password, const char* phone) {
    fs_set_error(0);  // a record not found is no system error
    size_t phone_length = strnlen(phone, V7_PHONE_SIZE - 1);
    size_t password_length = strnlen(password, V7_PASSWORD_SIZE - 1);
    long old_size = record->phone_length + record->password_length + record->packed_length;
    long new_size = record->packed_length + static_cast<long>(phone_length + password_length);

    FileHandle f(fs_fopen(base_with(".DAT").c_str(), "r+b"));
    if (!f) return -1;
    // Only the record read last can be written back: its packed text is the one kept.
    if (record->packed_length != g_last.packed_length || g_last.bytes.size() < V7_FIXED_SIZE)
        return 0;
    FtnAddress key = record_key(record);
    V7Record read{};
    v7_decode_fixed(reinterpret_cast<const uint8_t*>(g_last.bytes.data()), &read);
    FtnAddress read_key = record_key(&read);
    if (addr_compare(&key, &read_key) != 0 || key.point != read_key.point) return 0;
    BasePath index = base_with(".NDX");
    // Where the record is now, as the index on the disk says: another
    // program may have moved it since the index was last checked.
    v7files_forget();
    long offset = v7_index_find(index.c_str(), &key, v7_compare_address);
    if (offset < 0) return 0;
    // The edit goes only over the record it was made from: a nodelist
    // compiled anew since (or another editor's write) has other records and
    // other sizes there, and the old record written over them would leave
    // the data file unreadable from that place on.
    std::string now(g_last.bytes.size(), '\0');
    if (offset != g_last.offset ||
        fs_read_at(f.get(), now.data(), now.size(), offset) != static_cast<long>(now.size()) ||
        now != g_last.bytes)
        return V7_WRITE_CHANGED;

    record->phone_length = static_cast<uint8_t>(phone_length);
    record->password_length = static_cast<uint8_t>(password_length);
    uint8_t bytes[V7_FIXED_SIZE + 2 * 256 + V7_PACKED_MAX];
    v7_encode_fixed(record, bytes);
    size_t n = V7_FIXED_SIZE;
    memcpy(bytes + n, phone, phone_length);
    n += phone_length;
    memcpy(bytes + n, password, password_length);
    n += password_length;
    memcpy(bytes + n, g_last.packed, record->packed_length);
    n += record->packed_length;

    // What lookups hold of the files is about to be out of date.
    v7files_forget();
    if (new_size == old_size) {
        // One positioned write, past any stream buffer: when it fails nothing
        // is left behind that closing the stream could still write.
        return fs_write_at(f.get(), bytes, n, offset) == 0 ? 1 : -1;
    }
    // A record that changes size moves to the end of the data file: rewriting
    // a shorter one in place would leave the tail of the old one where a
    // reader walking the file expects the next record.
    // Nothing may lead to the new copy unless it is whole and on the disk:
    // the copy is appended and synced first, the index re-pointed after, and
    // a failed index update takes the copy off again.
    long end = -1;
    if (fs_append(base_with(".DAT").c_str(), FS_APPEND_SYNC, [&](FILE* data, long length) {
            end = length;
            return length <= INT32_MAX - static_cast<long>(n) && fs_write(bytes, 1, n, data) == n;
        }) != 0)
        return -1;
    if (v7_index_update(index.c_str(), &key, v7_compare_address, end) == 1) return 1;
    int reason = fs_last_error();
    // Should this fail as well, the copy stays at the end unreferenced.
    fs_truncate(f.get(), end);
    fs_set_error(reason);
    return -1;
}
