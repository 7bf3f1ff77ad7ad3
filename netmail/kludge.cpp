// Kludge lines of the current stored message (byte 1, a name, a value up to
// the carriage return): zones from MSGID, MSGTO and INTL, points from FMPT
// and TOPT, the domain from MSGID and MSGTO, and the FLAGS words. The whole
// text is searched, so a kludge line anywhere counts.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/address.h"
#include "common/config.h"
#include "netmail/message.h"
#include "platform/ascii.h"

namespace {

enum { NAME_ROOM = 27, VALUE_ROOM = 127, DOMAIN_ROOM = 8 };

struct KludgeState {
    bool intl_seen = false;
    bool msgto_seen = false;
};

// The value of a kludge line at `at`: the bytes up to the carriage return
// or the end of the text, cut to its room; `at` moves past the line.
std::string read_value(std::string_view text, size_t& at) {
    size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    std::string value(text.substr(at, std::min<size_t>(end - at, VALUE_ROOM)));
    at = end < text.size() ? end + 1 : end;
    return value;
}

// The domain after "@": up to a blank or "."; "/" and control characters
// end it too, since the domain becomes part of AdeptXBBS file names.
void take_domain(const std::string& value, size_t at, bool lower) {
    MessageRecord* m = msg_current();
    size_t n = 0;
    for (size_t i = at + 1; i < value.size() && n < DOMAIN_ROOM; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == ' ' || c == '.' || c == '/' || c < 0x20 || c == 0x7F) break;
        if (lower) c = static_cast<unsigned char>(ascii_lower(static_cast<char>(c)));
        m->domain[n++] = static_cast<char>(c);
    }
    m->domain[n] = '\0';
}

// A number of an address from a kludge line. Like atoi, text that is no
// number gives 0; a number no address can hold (TOPT 65535, TOPT -1) is a
// fault of the message, which then stays unsent.
int16_t address_number(const std::string& text, const char* what) {
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = strtol(p, &end, 10);
    if (end == p) return 0;
    if (errno == ERANGE || value < 0 || value > 32767) {
        std::string fault = std::string(what) + " " + std::string(p, static_cast<size_t>(end - p)) +
                            " out of range";
        msg_set_fault(fault.c_str());
        return 0;
    }
    return static_cast<int16_t>(value);
}

// MSGID and MSGTO: the zone before the first ":", then the domain after "@".
void zone_and_domain(const std::string& value, bool is_msgto, KludgeState& st) {
    size_t colon = value.find(':');
    if (colon == std::string::npos) return;
    MessageRecord* m = msg_current();
    int16_t zone = address_number(value.substr(0, colon), is_msgto ? "MSGTO zone" : "MSGID zone");
    if (is_msgto) {
        st.msgto_seen = true;
        if (!st.intl_seen) m->dest_zone = zone;
    } else if (!st.intl_seen) {
        if (!st.msgto_seen) m->dest_zone = zone;
        m->orig_zone = m->dest_zone;
    }
    size_t at = value.find('@', colon + 1);
    if (at != std::string::npos) take_domain(value, at, is_msgto);
}

void intl(const std::string& value, KludgeState& st) {
    int dz, dnet, dnode, oz, onet, onode;
    if (sscanf(value.c_str(), "%d:%d/%d %d:%d/%d", &dz, &dnet, &dnode, &oz, &onet, &onode) != 6)
        return;
    for (int n : {dz, dnet, dnode, oz, onet, onode}) {
        if (n >= 0 && n <= 32767) continue;
        msg_set_fault(("INTL " + value + " out of range").c_str());
        return;
    }
    MessageRecord* m = msg_current();
    st.intl_seen = true;
    m->orig_zone = static_cast<int16_t>(oz);
    if (dnet == m->dest_net && dnode == m->dest_node) m->dest_zone = static_cast<int16_t>(dz);
}

void flags(const std::string& value) {
    MessageRecord* m = msg_current();
    size_t pos = 0;
    while (pos < value.size()) {
        size_t end = value.find(' ', pos);
        if (end == std::string::npos) end = value.size();
        std::string word = value.substr(pos, end - pos);
        if (word == "TFS")
            m->kludge_flags |= MSG_FLAG_TFS;
        else if (word == "KFS")
            m->kludge_flags |= MSG_FLAG_KFS;
        else if (word == "LOK")
            m->kludge_flags |= MSG_FLAG_LOK;
        else if (word == "DIR") {
            m->kludge_flags |= MSG_FLAG_DIR;
            m->attribute |= MSG_DIRECT;
        }
        pos = end + 1;
    }
}

// A kludge line this reader knows takes its value; the text of any other
// is searched on for kludges, as it was written.
void act(std::string_view name, std::string_view text, size_t& at, KludgeState& st) {
    MessageRecord* m = msg_current();
    if (name == "TOPT")
        m->dest_point = address_number(read_value(text, at), "TOPT");
    else if (name == "FMPT")
        m->orig_point = address_number(read_value(text, at), "FMPT");
    else if (name == "FLAGS")
        flags(read_value(text, at));
    else if (name == "MSGID")
        zone_and_domain(read_value(text, at), false, st);
    else if (ascii_iequal(name, "MSGTO"))
        zone_and_domain(read_value(text, at), true, st);
    else if (name == "INTL")
        intl(read_value(text, at), st);
}

// Mail passing through is never sent crash or hold on another system's say:
// only the system's own messages keep those bits.
void settle_flavour_and_domain() {
    MessageRecord* m = msg_current();
    FtnAddress origin{m->orig_zone, m->orig_net, m->orig_node, m->orig_point, {}};
    strcpy(origin.domain, m->domain);
    AddressList* sys = cfg_system_addresses();
    bool own = !(m->attribute & MSG_IN_TRANSIT) && sys && alist_contains(sys, &origin);
    if (!own) m->attribute &= static_cast<uint16_t>(~(MSG_CRASH | MSG_HOLD));

    ConfigRecord* cfg = cfg_current();
    if (!cfg || !cfg->adept || m->domain[0] || !cfg->domains) return;
    const DomainEntry* pick = cfg->domains;
    for (const DomainEntry* d = cfg->domains; d; d = d->next)
        if (d->zone == m->dest_zone || d->zone == m->orig_zone) {
            pick = d;
            break;
        }
    size_t n = strnlen(pick->name, DOMAIN_ROOM);
    memcpy(m->domain, pick->name, n);
    m->domain[n] = '\0';
}

}  // namespace

int msg_read_kludges() {
    std::string_view text;
    std::string room;
    if (!msg_text_rest(text, room)) return 0;
    KludgeState st;
    int result = 0;
    for (size_t at = 0;;) {
        at = text.find('\001', at);
        if (at == std::string_view::npos) break;
        // The name ends at ":" or a blank; a carriage return ends the line,
        // and with it a name without a value.
        const size_t name = ++at;
        at = text.find_first_of(std::string_view(": \r", 3), at);
        if (at == std::string_view::npos) {
            result = 2;
            break;
        }
        const bool value = text[at] != '\r';
        const std::string_view name_text =
            text.substr(name, std::min<size_t>(at - name, NAME_ROOM));
        ++at;
        if (value) act(name_text, text, at, st);
    }
    if (result == 0) msg_text_seek(MSG_HEADER_SIZE);
    settle_flavour_and_domain();
    return result;
}
