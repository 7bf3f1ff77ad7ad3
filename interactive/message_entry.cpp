// Message entry: a netmail typed in the manager goes straight into the
// destination's outbound packet, with INTL, TOPT and FMPT where the
// addresses need them, a tear line and the Via line of the packet writer.
// The text is staged in a private scratch file laid out like a stored
// message (190 header bytes, then the text), which the packet writer reads
// exactly as it reads the matrix mail area. A message that cannot be
// packed goes back to the editor or is kept in a private file whose name
// the operator is told; so is the text when the program is stopped
// (Ctrl+C, TERM, a closed terminal) while it is typed. The recipient's
// name, the subject and the text are typed as Unicode and written, with
// the operator's name, in one set: as they always were when CP437 holds
// them all, else in CP866 when that does (Cyrillic), else in UTF-8, named
// by a CHRS kludge. A character after which a typed header string would
// not fit its field in that set is refused as it is typed, so nothing
// typed is cut afterwards.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "common/log.h"
#include "common/version.h"
#include "interactive/dialogs.h"
#include "interactive/interactive.h"
#include "interactive/screens.h"
#include "netmail/message.h"
#include "netmail/packet.h"
#include "nodelist/v7.h"
#include "outbound/busy.h"
#include "outbound/naming.h"
#include "outbound/operations.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "tui/editor.h"
#include "tui/form.h"
#include "tui/menu.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

// Characters of the form's fields.
enum { NAME_CHARS = 23, SUBJECT_CHARS = 50 };

// The message being written, filled by the address form for the editor
// and the message: the name and the subject in UTF-8, the system's name as
// the nodelist has it (CP437).
struct Draft {
    char recipient[field_utf8_room(NAME_CHARS)];
    char subject[field_utf8_room(SUBJECT_CHARS)];
    char system_name[V7_SYSTEM_NAME_SIZE];
};

// The header strings as the message will have them.
struct HeaderText {
    std::u32string from, to, subject;
};

const char* operator_name() {
    ConfigRecord* config = cfg_current();
    return config ? config->operator_name : "";
}

HeaderText header_text(const Draft& d) {
    return {charset_decode(Charset::CP437, operator_name()),
            charset_decode(Charset::UTF_8, d.recipient), charset_decode(Charset::UTF_8, d.subject)};
}

// The set a message is written in: CP437 when it holds every character of
// `all` (the header strings and the text), else CP866 (Cyrillic), else
// UTF-8, which holds whatever a field or the editor takes.
Charset charset_for(std::u32string_view all) {
    for (Charset set : {Charset::CP437, Charset::CP866}) {
        bool holds = true;
        for (char32_t ch : all) holds = holds && charset_holds(set, ch);
        if (holds) return set;
    }
    return Charset::UTF_8;
}

// Whether the typed header strings fit their fields of the message header
// (36 bytes for the name, 72 for the subject, each with its NUL) in `set`.
bool header_fits(const HeaderText& h, Charset set) {
    std::string to, subject;
    return charset_encode(set, h.to, &to) && to.size() < sizeof MessageRecord::to &&
           charset_encode(set, h.subject, &subject) &&
           subject.size() < sizeof MessageRecord::subject;
}

bool header_fits_with(const HeaderText& h) {
    return header_fits(h, charset_for(h.from + h.to + h.subject));
}

// The form's limits: the field's text as it would be, with the other
// field as it is.
bool name_fits(const Draft& d, std::u32string_view text) {
    HeaderText h = header_text(d);
    h.to = text;
    return header_fits_with(h);
}

bool subject_fits(const Draft& d, std::u32string_view text) {
    HeaderText h = header_text(d);
    h.subject = text;
    return header_fits_with(h);
}

// The editor's limit: a character that would take the message into a set
// in which a header string no longer fits is refused. Only a header that
// UTF-8 cannot hold whole needs the text looked at; then which of the two
// one-byte sets still hold the message is kept from key to key, so a long
// paste is not read again for every character. A deletion can only make
// a set hold the text again: the text is read anew before a refusal.
struct TextSets {
    bool known = false;
    bool cp437 = true, cp866 = true;  // each holds the header and the text
};

void read_text_sets(TextSets* t, const HeaderText& h) {
    std::u32string all = h.from + h.to + h.subject;
    for (const EditLine* l = edit_live_text(); l; l = l->next)
        all.append(l->text, static_cast<size_t>(l->length));
    t->known = true;
    t->cp437 = t->cp866 = true;
    for (char32_t ch : all) {
        t->cp437 = t->cp437 && charset_holds(Charset::CP437, ch);
        t->cp866 = t->cp866 && charset_holds(Charset::CP866, ch);
    }
}

bool text_takes(const Draft& d, TextSets* t, char32_t ch) {
    if (ch < 0x80) return true;
    HeaderText h = header_text(d);
    if (header_fits(h, Charset::UTF_8)) return true;
    if (!t->known) read_text_sets(t, h);
    auto sets_with = [&](bool* cp437, bool* cp866) {
        *cp437 = t->cp437 && charset_holds(Charset::CP437, ch);
        *cp866 = t->cp866 && charset_holds(Charset::CP866, ch);
    };
    bool cp437, cp866;
    sets_with(&cp437, &cp866);
    if (!cp437 && !cp866) {
        read_text_sets(t, h);
        sets_with(&cp437, &cp866);
    }
    Charset set = cp437 ? Charset::CP437 : cp866 ? Charset::CP866 : Charset::UTF_8;
    if (!header_fits(h, set)) return false;
    t->cp437 = cp437;
    t->cp866 = cp866;
    return true;
}

// Closes windows until `window` is the current one again.
void close_to(Window* window) {
    while (win_current() && win_current() != window) win_close();
}

int message_address_form(Session& session, Draft& draft, FtnAddress* address, int* flavour) {
    status_box(" Enter address of message recipient ");
    if (enter_address(session, address) != 0) {
        win_close();
        win_close();
        return 0;
    }
    win_close();
    char text[160];
    snprintf(text, sizeof text, " Creating message for : %d:%d/%d.%d@%s ", address->zone,
             address->net, address->node, address->point, address->domain);
    status_box(text);
    if (!confirm_address(address)) {
        win_close();
        win_close();
        return 0;
    }
    char sysop[V7_SYSOP_NAME_SIZE] = "";
    draft = Draft{};
    if (v7_lookup(address, nullptr, draft.system_name, sysop, nullptr, nullptr, nullptr)) {
        std::u32string name = charset_decode(Charset::CP437, sysop).substr(0, NAME_CHARS);
        snprintf(draft.recipient, sizeof draft.recipient, "%s", utf8_from(name).c_str());
    }

    win_open({.at = {12, 18, 2, 78}, .attribute = 0x1E, .border = {2, 0x1E}, .shadow = {2, 8}});
    win_border_text("\xB5 ^Enter/F10 Accept  Esc Cancel \xC6", 2, 3, 0x1E);
    win_puts("\n");
    win_puts(" To Name             : \n");
    win_puts(" Subject             :\n");
    static constexpr char kNameTemplate[] = "***********************";
    static constexpr char kSubjectTemplate[] = "**************************************************";
    static_assert(sizeof kNameTemplate == NAME_CHARS + 1);
    static_assert(sizeof kSubjectTemplate == SUBJECT_CHARS + 1);
    Form form;
    form_begin(form, 0x1F, 0x71);
    form_field(form, 23, 1, FIELD_REPLACE | FIELD_UNICODE, 101, draft.recipient, kNameTemplate);
    form_field_fits(form, [&draft](std::u32string_view text) { return name_fits(draft, text); });
    form_field(form, 23, 2, FIELD_REPLACE | FIELD_UNICODE, 103, draft.subject, kSubjectTemplate);
    form_field_fits(form, [&draft](std::u32string_view text) { return subject_fits(draft, text); });
    int accepted = form_run(form);
    win_close();
    if (accepted) *flavour = choose_flavour();
    win_close();
    win_close();
    return accepted && *flavour >= 0;
}

// The editor with the message's header; `ended_by` is KEY_F10 when the
// operator saved with F10, KEY_ESC after Esc.
EditLine* message_editor(const Draft& draft, const FtnAddress* address, EditLine* text,
                         uint16_t* ended_by) {
    cur_hide_begin();
    win_open({.at = {0, 5, 0, 80}, .attribute = 0x1F});
    win_puts_at(1, 1, 0x13, "To      :");
    win_puts_at(1, 2, 0x13, "Subject :");
    std::string rule = "\xC4\xC4 F10 Save  Esc to Exit ";
    rule.append(80 - rule.size(), '\xC4');
    win_puts_at(0, 4, 0x1F, rule.c_str());
    char where[160];
    snprintf(where, sizeof where, ", %s (%d:%d/%d.%d@%s)", draft.system_name, address->zone,
             address->net, address->node, address->point, address->domain);
    win_puts_unicode_at(
        11, 1, 0x17,
        charset_decode(Charset::UTF_8, draft.recipient) + charset_decode(Charset::CP437, where));
    win_puts_utf8_at(11, 2, 0x17, draft.subject);
    TextSets sets;
    text = edit_text({.at = {5, 25, 0, 80}, .attribute = 7}, text, ended_by,
                     [&draft, &sets](char32_t ch) { return text_takes(draft, &sets, ch); });
    cur_hide_end();
    return text;
}

bool ask_save() {
    win_open({.at = {11, 14, 25, 55}, .attribute = 0x3F, .border = {1, 0x3E}, .shadow = {2, 8}});
    win_puts(" Save Message ? : ");
    bool yes = ask_yes_no(18, 0, 0x3F, 0x3E, true);
    win_close();
    return yes;
}

// A header string in `set`, cut to `room` - 1 bytes at a character's end.
// The typed strings always fit (their fields see to it); the operator's
// name from the configuration may not in UTF-8.
void header_string(char* out, size_t room, std::u32string text, Charset set) {
    std::string bytes;
    while (!charset_encode(set, text, &bytes) || bytes.size() >= room) {
        if (text.empty()) {  // cannot happen: the set was chosen to hold it
            bytes.clear();
            break;
        }
        text.pop_back();
    }
    memcpy(out, bytes.c_str(), bytes.size() + 1);
}

void fill_record(MessageRecord* m, const Draft& draft, const FtnAddress* to, const FtnAddress* from,
                 Charset set) {
    *m = MessageRecord{};
    HeaderText h = header_text(draft);
    header_string(m->from, sizeof m->from, h.from, set);
    header_string(m->to, sizeof m->to, h.to, set);
    header_string(m->subject, sizeof m->subject, h.subject, set);
    struct tm now = sys_localtime(sys_time());
    strftime(m->date, sizeof m->date, "%d %b %y  %H:%M:%S", &now);
    snprintf(m->domain, sizeof m->domain, "%.8s", to->domain);
    m->dest_zone = to->zone;
    m->dest_net = to->net;
    m->dest_node = to->node;
    m->dest_point = to->point;
    m->orig_zone = from->zone;
    m->orig_net = from->net;
    m->orig_node = from->node;
    m->orig_point = from->point;
    m->attribute = MSG_PRIVATE;
}

// The set the message is written in.
Charset message_charset(const Draft& draft, const EditLine* lines) {
    HeaderText h = header_text(draft);
    std::u32string all = h.from + h.to + h.subject;
    for (const EditLine* l = lines; l; l = l->next)
        all.append(l->text, static_cast<size_t>(l->length));
    return charset_for(all);
}

// The message text: kludges, the typed lines and the tear line, in `set`.
std::string message_text(const FtnAddress* to, const FtnAddress* from, const EditLine* lines,
                         Charset set) {
    std::string text;
    char line[128];
    if (to->zone != from->zone) {
        snprintf(line, sizeof line, "\001INTL %d:%d/%d %d:%d/%d\r", to->zone, to->net, to->node,
                 from->zone, from->net, from->node);
        text += line;
    }
    if (to->point) {
        snprintf(line, sizeof line, "\001TOPT %d\r", to->point);
        text += line;
    }
    if (from->point) {
        snprintf(line, sizeof line, "\001FMPT %d\r", from->point);
        text += line;
    }
    // FTS-5003: a message not in the PC code page names its set.
    if (set != Charset::CP437) {
        snprintf(line, sizeof line, "\001CHRS: %s\r", charset_chrs(set));
        text += line;
    }
    for (const EditLine* l = lines; l; l = l->next) {
        std::string bytes;
        charset_encode(set, std::u32string_view(l->text, static_cast<size_t>(l->length)), &bytes);
        text += bytes;
        text += '\r';
    }
    snprintf(line, sizeof line, "\r--- Pelto %s\r", pelto_version());
    return text + line;
}

// Keeps a message that could not be packed in a new file only its owner
// may read: in the working directory, else in the home directory, else in
// the scratch directory (a full disk may hold the first two). Its name, or
// "" with fs_reason saying why even that failed. `text` is the message as the
// packet would have it, in `set`; the file is UTF-8 throughout, header
// lines and text alike, as a Linux terminal, `less` and an editor show it
// (a CHRS kludge in it names the set the packet would have used).
std::string keep_message(const Draft& draft, const FtnAddress* to, const std::string& text,
                         Charset set) {
    struct tm now = sys_localtime(sys_time());
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
    char where[80];
    snprintf(where, sizeof where, ", %d:%d/%d.%d@%s\n", to->zone, to->net, to->node, to->point,
             to->domain);
    std::string body =
        std::string("To: ") + draft.recipient + where + "Subject: " + draft.subject + "\n\n";
    for (char c : utf8_from(charset_decode(set, text))) body += c == '\r' ? '\n' : c;
    const char* home = getenv("HOME");
    const char* scratch = getenv("TMPDIR");
    const std::string places[] = {fs_cwd(), home && *home ? home : "",
                                  scratch && *scratch ? scratch : "/tmp"};
    int error = 0;
    for (const std::string& dir : places) {
        if (dir.empty()) continue;
        for (int n = 0; n < 100; ++n) {
            std::string name =
                dir + "/unsent-" + stamp + (n ? "-" + std::to_string(n) : "") + ".txt";
            int result = fs_create_private(name.c_str(), body);
            if (result == 0) return name;
            if (result != 1) {
                if (!error) error = fs_last_error();
                break;
            }
        }
    }
    fs_set_error(error ? error : EEXIST);  // the reason the caller shows
    return "";
}

// The tail of a path that fits a message box line of `room` characters.
std::string fitting(const std::string& path, size_t room) {
    return path.size() <= room ? path : "..." + path.substr(path.size() - (room - 3));
}

// After the failure was shown: back to the editor with the text when the
// operator says so (false), else the message is kept in a file and the
// operator told where (true).
bool keep_or_go_back(const Draft& draft, const FtnAddress* to, const std::string& text,
                     Charset set) {
    win_open({.at = {11, 15, 18, 62}, .attribute = 0x4F, .border = {1, 0x4E}, .shadow = {2, 8}});
    win_puts(" The message was not sent.\n");
    win_puts(" Back to the editor? (Y/n) : ");
    uint16_t key = kbd_getkey();
    win_close();
    char ch = static_cast<char>(key & 0xFF);
    if (ch == 'Y' || ch == 'y' || key == KEY_ENTER) return false;
    std::string kept = keep_message(draft, to, text, set);
    if (kept.empty())
        message_boxf(" Message not kept: %s ", fs_reason().c_str());
    else
        message_boxf(" Message kept in %s ", fitting(kept, 56).c_str());
    return true;
}

// The message while its text lives only in memory, for the cleanup that
// keeps it when the program is stopped (Ctrl+C, TERM, a closed terminal).
// Process-wide on purpose: the cleanup runs on the program's way out and
// has no other way to reach the message.
struct Unsent {
    bool active = false;
    FtnAddress to{};
    const Draft* draft = nullptr;
    const EditLine* lines = nullptr;  // once the editor has returned it
};
Unsent unsent;

bool has_text(const EditLine* lines) {
    for (const EditLine* l = lines; l; l = l->next)
        if (l->length > 0) return true;
    return false;
}

// Runs on the way out of a stopped program, before the terminal is given
// back: keeps the text, then says where on the restored terminal and in the
// log (after a closed terminal only the log is read).
void keep_on_stop() {
    if (!unsent.active) return;
    const EditLine* lines = edit_live_text();
    if (!lines) lines = unsent.lines;
    if (!has_text(lines)) return;
    FtnAddress from{};
    if (!sysaddr_for_zone(unsent.to.zone, unsent.to.domain, &from)) from = FtnAddress{};
    const Draft& draft = *unsent.draft;
    Charset set = message_charset(draft, lines);
    std::string kept =
        keep_message(draft, &unsent.to, message_text(&unsent.to, &from, lines, set), set);
    std::string note = kept.empty() ? "Message being typed not kept: " + fs_reason()
                                    : "Message being typed kept in " + kept;
    con_restore();
    fprintf(stderr, "\nPelto: %s\n", note.c_str());
    log_note(note.c_str());
    unsent.active = false;
}

// Writes the message into the packet through the packet writer, holding
// the node's busy flag as the packer does. False when the operator goes
// back to the editor after a failure; true when the message is in the
// packet or kept in a file.
bool send_message(const Draft& draft, const FtnAddress* to, int flavour, const EditLine* lines) {
    FtnAddress from{};
    if (!sysaddr_for_zone(to->zone, to->domain, &from)) from = FtnAddress{};
    Charset set = message_charset(draft, lines);
    std::string text = message_text(to, &from, lines, set);

    char packet[OUTBOUND_PATH];
    bool adept = cfg_current() && cfg_current()->adept;
    if (adept) {
        if (!adept_name(to, packet, 'P')) {
            message_boxf(" Unable to name the packet: %s ", outbound_name_refusal(to).c_str());
            return keep_or_go_back(draft, to, text, set);
        }
    } else {
        char base[OUTBOUND_PATH];
        if (!outbound_base(to, base, 1)) {
            message_box(" Unable to open outbound directory for msg!");
            return keep_or_go_back(draft, to, text, set);
        }
        char ext[4];
        flavour_ext(static_cast<Flavour>(flavour), ext, 1);
        std::string name = std::string(base) + "." + ext;
        if (name.size() >= sizeof packet) {
            message_boxf(" Outbound path too long: %s ", fitting(base, 50).c_str());
            return keep_or_go_back(draft, to, text, set);
        }
        memcpy(packet, name.c_str(), name.size() + 1);
    }

    FileHandle scratch(fs_private_temp());
    std::string stored(MSG_HEADER_SIZE, '\001');
    stored += text;
    bool staged = scratch &&
                  fs_write(stored.data(), 1, stored.size(), scratch.get()) == stored.size() &&
                  fs_flush(scratch.get()) == 0;
    if (!staged) {
        message_boxf(" Can't write scratch file: %s ", fs_reason().c_str());
        return keep_or_go_back(draft, to, text, set);
    }
    MessageRecord* record = msg_current();
    MessageRecord saved = *record;
    FILE* saved_stream = msg_stream();
    fill_record(record, draft, to, &from, set);
    msg_set_stream(scratch.get());
    int result = 1;
    int error = 0;
    {
        BusyHold hold(to);
        // Not held (2): the wait for the mailer's flag was cancelled.
        if (hold.held == 1) result = packet_add_message(packet);
        // Taken before the flag is released, which may touch files again.
        error = fs_last_error();
    }
    msg_set_stream(saved_stream);
    *record = saved;
    if (result != 0) {
        message_boxf(" Can't write %s: %s ", fs_basename(packet).c_str(),
                     error ? fs_error_text(error).c_str() : "not a complete packet");
        return keep_or_go_back(draft, to, text, set);
    }
    // AdeptXBBS: the flow file of the flavour announces the packet, once the
    // packet holds the message. Without it the message waits in the packet.
    if (adept && poll_create(to, static_cast<Flavour>(flavour)) != 0) {
        char flow[OUTBOUND_PATH] = "";
        adept_name(to, flow, flavour_letter(static_cast<Flavour>(flavour)));
        message_boxf(" Packed, but can't create %s: %s ", fs_basename(flow).c_str(),
                     fs_reason().c_str());
    }
    return true;
}

}  // namespace

void message_entry(Session& session) {
    hide_main_menu();
    FtnAddress address{};
    int flavour = 0;
    Draft draft{};
    if (!message_address_form(session, draft, &address, &flavour)) return;
    Window* below = win_current();
    // From the first key typed until the message is in a packet, kept in a
    // file or thrown away by the operator, a stop keeps the text.
    unsent = Unsent{true, address, &draft, nullptr};
    sys_add_cleanup(keep_on_stop);
    sys_stops_at_keys_begin();
    EditLine* lines = nullptr;
    for (;;) {
        uint16_t ended_by = KEY_ESC;
        lines = message_editor(draft, &address, lines, &ended_by);
        unsent.lines = lines;
        // F10 saves at once; Esc asks first.
        if (!lines || (ended_by != KEY_F10 && !ask_save()) ||
            send_message(draft, &address, flavour, lines))
            break;
        close_to(below);  // back to the editor, the text as it was
    }
    unsent = Unsent{};
    sys_remove_cleanup(keep_on_stop);
    sys_stops_at_keys_end();
    edit_free(lines);
    close_to(below);
}
