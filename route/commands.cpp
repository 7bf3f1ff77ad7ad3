// The commands of the route file: their arguments (flavour words, address
// patterns) and their work through the outbound operations.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "common/address.h"
#include "common/log.h"
#include "outbound/operations.h"
#include "platform/ascii.h"
#include "route/route.h"
#include "route/route_internal.h"
#include "common/routelog.h"

namespace {

const struct {
    const char* word;
    Flavour flavour;
} kFlavours[] = {{"Normal", FLAVOUR_NORMAL}, {"Crash", FLAVOUR_CRASH}, {"Hold", FLAVOUR_HOLD},
                 {"Direct", FLAVOUR_DIRECT}, {"Ignore", FLAVOUR_IGNORE}};

std::string upper(const std::string& text) { return ascii_uppered(text); }

bool has_word(int n) { return *route_word_at(n) != '\0'; }

// The forms of an address pattern, tried in order: a form fits when it
// reads all its items, or all but the domain.
struct PatternForm {
    const char* format;
    int items;   // with the domain
};
const PatternForm kForms[] = {
    {"%d:%d/%d.%d@%10s", 5},   // zone:net/node.point
    {"%d:%d/%d.%c@%10s", 5},   // zone:net/node.*      every point of the node
    {"%d:%d/%d@%10s", 4},      // zone:net/node
    {"%d:%d/%c@%10s", 4},      // zone:net/*           every node of the net
    {"%d:%c@%10s", 3},         // zone:*               every node of the zone
};

// Reads `word` by form `i`; true when it fits.
bool read_form(int i, const std::string& word, FtnAddress* out) {
    int zone = 0, net = 0, node = 0, point = 0;
    char wild = 0;
    char domain[11] = "";
    int got = 0;
    const char* w = word.c_str();
    switch (i) {
    case 0: got = sscanf(w, kForms[0].format, &zone, &net, &node, &point, domain); break;
    case 1: got = sscanf(w, kForms[1].format, &zone, &net, &node, &wild, domain); point = -1; break;
    case 2: got = sscanf(w, kForms[2].format, &zone, &net, &node, domain); break;
    case 3: got = sscanf(w, kForms[3].format, &zone, &net, &wild, domain); node = -1; break;
    default: got = sscanf(w, kForms[4].format, &zone, &wild, domain); net = -1; break;
    }
    if (got != kForms[i].items && got != kForms[i].items - 1) return false;
    memset(out, 0, sizeof *out);
    out->zone = static_cast<int16_t>(zone);
    out->net = static_cast<int16_t>(net);
    out->node = static_cast<int16_t>(node);
    out->point = static_cast<int16_t>(point);
    if (got == kForms[i].items) memcpy(out->domain, domain, sizeof domain);
    return true;
}

// The via address of ROUTE-VIA and ROUTE-FILES, with their own errors.
void read_via(FtnAddress* via, const char* log_text, const char* screen_text) {
    if (route_address(3, via) == 5) fatal_error(log_text, screen_text, 2);
}

template <typename Action>
void for_each_address(int n, Action action) {
    AddressList* list = route_address_list(n);
    if (!list) return;
    FtnAddress a;
    for (FtnAddress* p = alist_first(list, &a); p; p = alist_next(list, &a)) action(a);
    alist_destroy(list);
}

std::string full_text(const FtnAddress* a) {
    char text[96];
    return addr_format_full(a, text);
}

}  // namespace

Flavour route_flavour(const char* word) {
    for (const auto& f : kFlavours)
        if (text_iequal(word, f.word)) return f.flavour;
    fatal_error(text_format("Invalid schedule type : %s", word).c_str(), "Invalid schedule type", 2);
}

int route_address(int n, FtnAddress* out) {
    if (!has_word(n)) return 5;
    std::string word = route_word(n);
    for (int i = 0; i < 5; i++)
        if (read_form(i, word, out)) return 4;
    std::string text = text_format("Unknown address format : %s\n", word.c_str());
    fatal_error(text.c_str(), text.c_str(), 2);
}

AddressList* route_address_list(int n) {
    FtnAddress a;
    if (route_address(n, &a) == 5) return nullptr;
    AddressList* list = alist_create();
    do {
        alist_add(list, &a, 0);   // a second equal address is dropped
    } while (route_address(++n, &a) == 4);
    return list;
}

int cmd_route_via() {
    if (!has_word(2)) fatal_error("Invalid route line in file", "Invalid ROUTE-VIA in route file\n", 2);
    std::string word = route_word(2);
    Flavour flavour = route_flavour(word.c_str());
    FtnAddress via;
    read_via(&via, "Invalid address in route command", "Invalid address in route command\n");
    routelog_begin(text_format("Routing through %s type %s for :", full_text(&via).c_str(),
                              upper(word).c_str()).c_str());
    for_each_address(4, [&](const FtnAddress& p) { route_mail_via(&via, &p, flavour); });
    return 4;
}

int cmd_route_files() {
    if (!has_word(2))
        fatal_error("Invalid route files line in file", "Invalid ROUTE-FILES in route file\n", 2);
    std::string word = route_word(2);
    Flavour flavour = route_flavour(word.c_str());
    FtnAddress via;
    read_via(&via, "Invalid address in route files command",
             "Invalid address in route files  command\n");
    routelog_begin(text_format("Routing files through %s type %s for :", full_text(&via).c_str(),
                              upper(word).c_str()).c_str());
    for_each_address(4, [&](const FtnAddress& p) { route_files_via(&via, &p, flavour); });
    return 4;
}

int cmd_file_attach() {
    if (!has_word(3)) fatal_error("Invalid FILE-ATTACH line", "Invalid FILE-ATTACH line\n", 2);
    std::string word = route_word(2);
    Flavour flavour = route_flavour(word.c_str());
    std::string file = route_word(3);
    routelog_begin(
        text_format("Sending %s type %s to :", file.c_str(), upper(word).c_str()).c_str());
    // The low byte of the flavour as options: Ignore selects the Ignore
    // flow file, and no truncate or delete prefix is written.
    for_each_address(4, [&](const FtnAddress& a) {
        routelog_address(&a);
        attach_add(&a, file.c_str(), flavour, flavour & 0xFF);
    });
    return 4;
}

int cmd_poll() {
    if (!has_word(2)) fatal_error("Invalid POLL line", "Invalid POLL line\n", 2);
    std::string word = route_word(2);
    Flavour flavour = route_flavour(word.c_str());
    routelog_begin(text_format("Polling type %s :", upper(word).c_str()).c_str());
    for_each_address(3, [&](const FtnAddress& a) {
        routelog_address(&a);
        poll_create(&a, flavour);
    });
    return 4;
}

int cmd_change() {
    if (!has_word(3)) fatal_error("Invalid CHANGE line", "Invalid CHANGE line\n", 2);
    std::string old_word = route_word(2);
    std::string new_word = route_word(3);
    Flavour from = route_flavour(old_word.c_str());
    Flavour to = route_flavour(new_word.c_str());
    routelog_begin(text_format("Changing %s to %s for :", upper(old_word).c_str(),
                              upper(new_word).c_str()).c_str());
    for_each_address(4, [&](const FtnAddress& p) { flavour_change_node(&p, from, to); });
    return 4;
}
