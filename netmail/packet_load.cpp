// A whole packet in memory for the packet viewer: the header, the packed
// messages with their texts broken into display lines of at most 78
// characters, and what the kludge lines say about points, zones and
// routing. When the viewer has marked messages deleted, the packet file is
// written anew beside itself without them and then replaces the old one.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "netmail/packet.h"
#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

LoadedPacket g_packet;
bool g_loaded = false;
// The bytes the loaded messages came from (header included), as read: the
// write-back goes ahead only while the file still starts with them.
std::string g_shown;
long g_loaded_end = 0;  // where the last loaded message ends

void free_lines(TextLine* line) {
    while (line) {
        TextLine* next = line->next;
        delete line;
        line = next;
    }
}

void free_messages() {
    LoadedMessage* m = g_packet.first;
    while (m) {
        LoadedMessage* next = m->next;
        free_lines(m->first_line);
        delete m;
        m = next;
    }
    g_packet.first = nullptr;
    g_packet.count = 0;
}

// Reads a NUL-terminated string, keeping what fits in `room` - 1 bytes.
bool read_string(FILE* f, char* out, size_t room) {
    size_t n = 0;
    int c;
    while ((c = getc(f)) != EOF && c != 0)
        if (n + 1 < room) out[n++] = static_cast<char>(c);
    out[n] = '\0';
    return c == 0;
}

TextLine* new_line(TextLine* previous) {
    TextLine* line = new (std::nothrow) TextLine{};
    if (!line) return nullptr;
    line->previous = previous;
    if (previous) previous->next = line;
    return line;
}

// The set the kludge lines name: the first CHRS the program knows, else the
// first CODEPAGE or CHARSET; CP437 when none does.
Charset text_charset(const std::string& text) {
    bool older_seen = false;
    Charset older = Charset::CP437;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\r', at);
        if (end == std::string::npos) end = text.size();
        size_t start = text.find_first_not_of('\n', at);
        if (start < end && text[start] == 1) {
            std::string_view line(text.data() + start + 1, end - start - 1);
            size_t name_length = std::min(line.find_first_of(": "), line.size());
            std::string_view name = line.substr(0, name_length), value = line.substr(name_length);
            Charset set;
            if (charset_from_kludge(name, value, &set)) {
                if (ascii_iequal(name, "CHRS")) return set;
                if (!older_seen) older = set;
                older_seen = true;
            }
        }
        at = end + 1;
    }
    return older;
}

// Bytes the loader leaves out: line feeds, and the soft carriage return
// 0x8D where the set has no character there (CP437 and CP850 by the old
// convention, Latin-1's C1 range). In CP866, CP1251 and KOI8-R it is a
// letter or a line, in UTF-8 part of a character: kept.
bool dropped(Charset set, unsigned char b) {
    if (b == '\n') return true;
    return b == 0x8D && (set == Charset::CP437 || set == Charset::CP850 || set == Charset::LATIN_1);
}

// The bytes of the character at `at`: one in an 8-bit set; in UTF-8 a
// valid sequence, or one byte outside any (it shows as one U+FFFD).
size_t char_length(Charset set, const std::string& text, size_t at) {
    if (set != Charset::UTF_8) return 1;
    char32_t ch;
    size_t n =
        utf8_next(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, &ch);
    return n ? n : 1;
}

// A display line being built: its bytes and where each character starts.
struct Building {
    std::string bytes;
    std::vector<size_t> starts;
};

// A full line that does not end in a blank gives the word it ends with (if
// the word starts within the last 19 characters) to the next line.
Building wrap_word(Building& line) {
    Building next;
    const auto& s = line.starts;
    if (line.bytes[s[PKT_LINE_WIDTH - 1]] == ' ') return next;
    for (int i = PKT_LINE_WIDTH - 2; i >= PKT_LINE_WIDTH - PKT_WRAP_LOOK_BACK; --i) {
        if (line.bytes[s[i]] != ' ') continue;
        size_t cut = s[i + 1];
        next.bytes = line.bytes.substr(cut);
        for (int k = i + 1; k < PKT_LINE_WIDTH; ++k) next.starts.push_back(s[k] - cut);
        line.bytes.resize(s[i]);
        line.starts.resize(i);
        return next;
    }
    return next;
}

// Appends `line` as a TextLine behind `*last`. False: out of memory.
bool add_line(LoadedMessage* m, TextLine** last, const Building& line) {
    TextLine* added = new_line(*last);
    if (!added) return false;
    if (!*last) m->first_line = added;
    memcpy(added->text, line.bytes.data(), line.bytes.size());
    added->text[line.bytes.size()] = '\n';
    added->text[line.bytes.size() + 1] = '\0';
    *last = added;
    return true;
}

// The text up to its NUL as a list of lines of at most 78 characters in
// the message's set. Line feeds (and soft carriage returns where they are
// no character) are dropped; a carriage return ends a line. False: out of
// memory.
bool read_text(FILE* f, LoadedMessage* m) {
    std::string text;
    int c;
    while ((c = getc(f)) != EOF && c != 0) text.push_back(static_cast<char>(c));
    bool terminated = c == 0;
    m->charset = text_charset(text);
    TextLine* last = nullptr;
    Building line;
    for (size_t at = 0; at < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[at]);
        if (b == '\r') {
            if (!add_line(m, &last, line)) return false;
            line = Building{};
            ++at;
            continue;
        }
        if (dropped(m->charset, b)) {
            ++at;
            continue;
        }
        if (line.starts.size() == PKT_LINE_WIDTH) {
            Building next = wrap_word(line);
            if (!add_line(m, &last, line)) return false;
            line = std::move(next);
        }
        size_t n = char_length(m->charset, text, at);
        line.starts.push_back(line.bytes.size());
        line.bytes.append(text, at, n);
        at += n;
    }
    // The line after a final carriage return holds nothing: it is no line,
    // unless the text had no NUL or no line came before.
    bool ends_with_return = !text.empty() && text.back() == '\r';
    if (!last || !ends_with_return || !terminated)
        if (!add_line(m, &last, line)) return false;
    return true;
}

// Points, zones and routing from the kludge lines, for display.
void read_kludges(LoadedMessage* m) {
    bool intl_seen = false;
    for (TextLine* line = m->first_line; line; line = line->next) {
        if (line->text[0] != 1) continue;
        const char* name = line->text + 1;
        size_t name_length = strcspn(name, ": \n");
        std::string key(name, name_length);
        const char* value = name + name_length;
        if (key == "TOPT")
            m->dest_point = static_cast<int16_t>(atoi(value));
        else if (key == "FMPT")
            m->orig_point = static_cast<int16_t>(atoi(value));
        else if (key == "MSGID") {
            if (*value != ':') continue;
            const char* colon = strchr(value + 1, ':');
            if (!colon || intl_seen) continue;
            m->orig_zone = m->dest_zone = static_cast<int16_t>(atoi(value + 1));
        } else if (key == "INTL") {
            int dz, dnet, dnode, oz, onet, onode;
            if (sscanf(value, "%d:%d/%d %d:%d/%d", &dz, &dnet, &dnode, &oz, &onet, &onode) != 6)
                continue;
            intl_seen = true;
            m->orig_zone = static_cast<int16_t>(oz);
            m->dest_zone = static_cast<int16_t>(dz);
            if (dnet != m->dest_net || dnode != m->dest_node) {
                m->via_net = m->dest_net;
                m->via_node = m->dest_node;
                m->dest_net = static_cast<int16_t>(dnet);
                m->dest_node = static_cast<int16_t>(dnode);
            }
        }
    }
}

// The next 16-bit word: 2 before a message, 0 at the packet's end; -1 at
// the end of the file.
int next_word(FILE* f) {
    uint8_t type[2];
    if (fread(type, 1, 2, f) != 2) return -1;
    return get_le16(type);
}

// One packed message after its type word. 1 loaded, 0 cut short, -1 memory.
int load_message(FILE* f, LoadedMessage*& out) {
    uint8_t fixed[32];
    if (fread(fixed, 1, sizeof fixed, f) != sizeof fixed) return 0;
    LoadedMessage* m = new (std::nothrow) LoadedMessage{};
    if (!m) return -1;
    int16_t* words[6] = {&m->orig_node, &m->dest_node, &m->orig_net,
                         &m->dest_net,  &m->attribute, &m->cost};
    for (int i = 0; i < 6; ++i) *words[i] = static_cast<int16_t>(get_le16(fixed + 2 * i));
    memcpy(m->date, fixed + 12, 20);
    read_string(f, m->to, sizeof m->to);
    read_string(f, m->from, sizeof m->from);
    read_string(f, m->subject, sizeof m->subject);
    if (!read_text(f, m)) {
        free_lines(m->first_line);
        delete m;
        return -1;
    }
    read_kludges(m);
    out = m;
    return 1;
}

// Loads the messages after the first type word; `cut` tells whether they
// end without the terminator.
int load_messages(FILE* f, bool& cut) {
    LoadedMessage* last = nullptr;
    int word;
    do {
        LoadedMessage* m = nullptr;
        int r = load_message(f, m);
        if (r < 0) return 3;
        if (r == 0) {
            cut = true;
            return g_packet.count ? 0 : 1;
        }
        m->previous = last;
        (last ? last->next : g_packet.first) = m;
        last = m;
        ++g_packet.count;
        g_loaded_end = ftell(f);
    } while ((word = next_word(f)) == 2);
    cut = word != 0;
    return 0;
}

// Reads one whole packed message (type word included) into `out`.
bool take_message(FILE* f, std::string& out) {
    out.resize(34);
    if (fread(out.data(), 1, 34, f) != 34 || out[0] != 2 || out[1] != 0) return false;
    for (int strings = 0; strings < 4; ++strings) {
        int c;
        while ((c = getc(f)) != EOF && c != 0) out.push_back(static_cast<char>(c));
        if (c == EOF) return false;
        out.push_back('\0');
    }
    return true;
}

// The packet without the deleted messages, into `tmp`. Messages appended
// behind the loaded ones since loading are kept as well (`appended` counts
// them).
bool write_kept(FILE* in, FILE* tmp, int& kept, int& appended) {
    std::string bytes(PKT_HEADER_SIZE, '\0');
    if (fread(bytes.data(), 1, PKT_HEADER_SIZE, in) != PKT_HEADER_SIZE) return false;
    if (fs_write(bytes.data(), 1, bytes.size(), tmp) != bytes.size()) return false;
    kept = appended = 0;
    LoadedMessage* m = g_packet.first;
    for (;;) {
        long at = ftell(in);
        if (at < 0) return false;
        if (!take_message(in, bytes)) {
            if (m) {
                fs_set_error(EBADMSG);  // the file no longer holds a loaded message
                return false;
            }
            if (fseek(in, at, SEEK_SET) != 0) return false;
            break;
        }
        bool keep = !m || !m->deleted;
        if (!m) ++appended;
        if (m) m = m->next;
        if (!keep) continue;
        if (fs_write(bytes.data(), 1, bytes.size(), tmp) != bytes.size()) return false;
        ++kept;
    }
    const char terminator[2] = {0, 0};
    return fs_write(terminator, 1, 2, tmp) == 2;
}

}  // namespace

LoadedPacket* packet_loaded() { return g_loaded ? &g_packet : nullptr; }

int packet_load(const char* path, bool* cut_out) {
    fs_set_error(0);  // nothing to show is not always a failure
    bool cut = false;
    if (cut_out) *cut_out = false;
    if (g_loaded) packet_unload();
    FILE* f = fs_fopen(path, "rb");
    if (!f) return 2;
    g_packet.path = path;
    g_packet.count = g_packet.changed = 0;
    g_packet.first = nullptr;
    int result = 1;
    int word = -1;
    g_loaded_end = 0;
    if (fread(g_packet.header, 1, PKT_HEADER_SIZE, f) != PKT_HEADER_SIZE)
        result = 2;
    else if ((word = next_word(f)) == 2)
        result = load_messages(f, cut);
    else
        cut = word != 0;
    if (cut_out) *cut_out = cut;
    if (result == 0) {
        // Read again from the same open file, past the stream's buffer: the
        // packer only ever appends behind these bytes.
        g_shown.assign(static_cast<size_t>(g_loaded_end > 0 ? g_loaded_end : 0), '\0');
        if (fs_read_at(f, g_shown.data(), g_shown.size(), 0) != static_cast<long>(g_shown.size()))
            result = 2;
    }
    if (result != 0) {
        free_messages();
        g_shown.clear();
        fclose(f);
        return result;
    }
    g_packet.stream = f;
    g_loaded = true;
    return 0;
}

int packet_unload(int* appended) {
    if (appended) *appended = 0;
    if (!g_loaded) return PKT_PURGE_DONE;
    if (g_packet.stream) fclose(g_packet.stream);
    g_packet.stream = nullptr;
    int rc = g_packet.changed ? packet_purge(appended) : PKT_PURGE_DONE;
    free_messages();
    g_shown.clear();
    g_loaded = false;
    return rc;
}

int packet_purge(int* appended) {
    int behind = 0;
    if (appended) *appended = 0;
    if (!g_loaded) return PKT_PURGE_FAILED;
    const char* path = g_packet.path.c_str();
    // Whole messages behind the packet's first terminator (an append cut
    // short) are linked in first, so the rewrite keeps them.
    if (fs_exists(path)) {
        PacketWriter mend;
        if (packet_writer_open(mend, path) == 0) packet_writer_close(mend);
    }
    FileHandle in(fs_fopen(path, "rb"));
    if (!in) return PKT_PURGE_FAILED;
    // Deletions count by position: in a file that no longer starts with
    // the messages shown (replaced, rewritten) they would drop others.
    std::string now(g_shown.size(), '\0');
    if (fs_read_at(in.get(), now.data(), now.size(), 0) != static_cast<long>(now.size()) ||
        now != g_shown)
        return PKT_PURGE_CHANGED;
    int kept = 0;
    if (fs_replace(path, [&](FILE* out) { return write_kept(in.get(), out, kept, behind); }) != 0)
        return PKT_PURGE_FAILED;
    // No message left: the packet goes.
    if (kept == 0) fs_remove(path);
    if (appended) *appended = behind;
    return PKT_PURGE_DONE;
}
