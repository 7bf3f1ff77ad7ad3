// The commands of the route file: the table that dispatches a command line,
// their arguments (flavour words, address patterns) and their work through
// the outbound operations. Every error is handed back as a RouteOutcome.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "common/routelog.h"
#include "common/text.h"
#include "outbound/operations.h"
#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/sys.h"
#include "route/route.h"
#include "route/route_internal.h"

namespace {

std::string upper(const std::string& text) { return ascii_uppered(text); }

bool has_word(int n) { return *route_word_at(n) != '\0'; }

// One address pattern read by the first of its forms that fits:
//   zone:net/node.point  zone:net/node.*  zone:net/node  zone:net/*  zone:*
// each optionally followed by "@" and a domain. A wildcard is any single
// character where a number is expected ("*" as a rule), so 2:250 stands
// for the whole zone 2; text after the form is ignored.
struct Pattern {
    long number[4] = {0, 0, 0, 0};  // zone, net, node, point as written
    int numbers = 0;                // how many of them were numbers
    bool wildcard = false;          // a wildcard follows the numbers
    std::string domain;
};

// A number as the operator wrote it: an optional sign and digits. The
// value is capped so that any run of digits stays out of range, never wraps.
bool read_number(const char*& p, long* value) {
    const char* q = p;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+') q++;
    if (!isdigit(static_cast<unsigned char>(*q))) return false;
    long v = 0;
    while (isdigit(static_cast<unsigned char>(*q))) {
        if (v < 100000) v = v * 10 + (*q - '0');
        q++;
    }
    *value = negative ? -v : v;
    p = q;
    return true;
}

// Reads the form with `numbers` numbers (4 to 1; 4 has no wildcard variant)
// or, with `wildcard`, numbers and then a wildcard. False when it does not fit.
bool read_form(const std::string& word, int numbers, bool wildcard, Pattern* out) {
    static const char kSeparators[] = ":/.";
    const char* p = word.c_str();
    *out = Pattern();
    for (int i = 0; i < numbers; i++) {
        if (!read_number(p, &out->number[i])) return false;
        // Every number but the last of a form without wildcard is followed
        // by its separator.
        if (i + 1 < numbers || wildcard) {
            if (*p != kSeparators[i]) return false;
            p++;
        }
    }
    if (wildcard) {
        if (*p == '\0') return false;
        p++;
    }
    out->numbers = numbers;
    out->wildcard = wildcard;
    // "@" and up to 10 characters of domain; "@" with nothing after it
    // leaves the domain empty.
    if (*p == '@') {
        p++;
        size_t n = 0;
        while (n < 10 && p[n] && !isspace(static_cast<unsigned char>(p[n]))) n++;
        out->domain.assign(p, n);
    }
    return true;
}

// The line's number and the word, for the errors of the new checks.
RouteOutcome address_error(const char* what, const std::string& word) {
    std::string text = text_format("%s in line %d : %s\n", what, route_line_number(), word.c_str());
    return route_error(text, text);
}

// Only these characters may reach a file name from a domain.
bool domain_valid(const std::string& domain) {
    return std::all_of(domain.begin(), domain.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// Reads word `word` of the current line into `out`.
RouteOutcome read_pattern(const std::string& word, FtnAddress* out) {
    static const struct {
        int numbers;
        bool wildcard;
    } kForms[] = {{4, false}, {3, true}, {3, false}, {2, true}, {1, true}};
    Pattern p;
    bool fits = false;
    for (const auto& form : kForms)
        if ((fits = read_form(word, form.numbers, form.wildcard, &p))) break;
    if (!fits) {
        std::string text = text_format("Unknown address format : %s\n", word.c_str());
        return route_error(text, text);
    }
    // The same bounds as every other address: 0 to 32767 each.
    for (int i = 0; i < p.numbers; i++)
        if (p.number[i] < 0 || p.number[i] > 32767)
            return address_error("Address out of range", word);
    if (!domain_valid(p.domain)) return address_error("Invalid domain in address", word);
    memset(out, 0, sizeof *out);
    out->zone = static_cast<int16_t>(p.number[0]);
    out->net = static_cast<int16_t>(p.number[1]);
    out->node = static_cast<int16_t>(p.number[2]);
    out->point = static_cast<int16_t>(p.number[3]);
    // The wildcard runs to the end; the numbers after it stay 0.
    if (p.wildcard) {
        if (p.numbers == 1)
            out->net = -1;
        else if (p.numbers == 2)
            out->node = -1;
        else
            out->point = -1;
    }
    memcpy(out->domain, p.domain.c_str(), p.domain.size() + 1);
    return {};
}

bool is_pattern(const FtnAddress& a) { return a.net == -1 || a.node == -1 || a.point == -1; }

// The via address of ROUTE-VIA and ROUTE-FILES, with their own errors.
RouteOutcome read_via(FtnAddress* via, const char* log_text, const char* screen_text) {
    RouteOutcome read = route_address(3, via);
    if (read.failed()) return read;
    if (read.result == 5) return route_error(log_text, screen_text);
    if (is_pattern(*via))
        return address_error("Address pattern where one system is needed", route_word(3));
    return {};
}

// The outcome of an outbound directory that cannot be named: the run ends
// with exit code 1, the reason on the console.
RouteOutcome name_error(const OutboundNameWatch& names) {
    return route_error("Unable to open outbound directory", names.reason, 1);
}

// Carries out `action` for every address of the list from word `n`. With
// `one_system` every word must name a single system; the whole list is read
// (and the line refused) before anything is done. A name failure that
// `names` (the command's watch) sees ends the command at that address.
template <typename Action>
RouteOutcome for_each_address(int n, bool one_system, const OutboundNameWatch& names,
                              Action action) {
    if (one_system) {
        FtnAddress a;
        for (int i = n;; i++) {
            RouteOutcome read = route_address(i, &a);
            if (read.failed()) return read;
            if (read.result == 5) break;
            if (is_pattern(a))
                return address_error("Address pattern where one system is needed", route_word(i));
        }
    }
    AddressList* made = nullptr;
    if (RouteOutcome read = route_address_list(n, &made); read.failed()) return read;
    if (!made) return {};
    std::unique_ptr<AddressList, void (*)(AddressList*)> list(made, alist_destroy);
    FtnAddress a;
    for (FtnAddress* p = alist_first(list.get(), &a); p && !sys_stop_requested();
         p = alist_next(list.get(), &a)) {
        action(a);
        if (!names.reason.empty()) return name_error(names);
    }
    return {};
}

std::string full_text(const FtnAddress* a) {
    char text[96];
    return addr_format_full(a, text);
}

// An attach or poll that could not be made, logged with the reason: a
// point without its point directory (BinkleyTerm), or the file layer's
// reason for the failed create or write.
void command_failure(const char* verb, const char* file, const FtnAddress& a) {
    const ConfigRecord* config = cfg_current();
    char base[OUTBOUND_PATH];
    bool no_point_dir = config && !config->adept && a.point != 0 && !outbound_base(&a, base, 1);
    std::string reason = no_point_dir ? "no point directory" : fs_reason();
    std::string what = *file ? std::string(file) + " to " : std::string();
    routelog_failure(text_format("Unable to %s %s%s : %s", verb, what.c_str(),
                                 full_text(&a).c_str(), reason.c_str())
                         .c_str());
}

// The commands, on the current line (the table below has checked its
// number of words). Each gives 4.

// ROUTE and ROUTE-FILES differ in their texts and in what they move.
struct RouteThrough {
    const char* bad_via_log;
    const char* bad_via_screen;
    const char* heading;  // "Routing through"
    void (*route)(const FtnAddress* via, const FtnAddress* pattern, Flavour flavour);
};

RouteOutcome route_through(const RouteThrough& how) {
    std::string word = route_word(2);
    Flavour flavour;
    if (RouteOutcome read = route_flavour(word.c_str(), &flavour); read.failed()) return read;
    FtnAddress via;
    RouteOutcome read = read_via(&via, how.bad_via_log, how.bad_via_screen);
    if (read.failed()) return read;
    routelog_begin(text_format("%s %s type %s for :", how.heading, full_text(&via).c_str(),
                               upper(word).c_str())
                       .c_str());
    OutboundNameWatch names;
    return for_each_address(4, false, names,
                            [&](const FtnAddress& p) { how.route(&via, &p, flavour); });
}

RouteOutcome cmd_route_via() {
    return route_through({"Invalid address in route command", "Invalid address in route command\n",
                          "Routing through", route_mail_via});
}

RouteOutcome cmd_route_files() {
    return route_through({"Invalid address in route files command",
                          "Invalid address in route files  command\n", "Routing files through",
                          route_files_via});
}

RouteOutcome cmd_file_attach() {
    std::string word = route_word(2);
    Flavour flavour;
    if (RouteOutcome read = route_flavour(word.c_str(), &flavour); read.failed()) return read;
    std::string file = route_word(3);
    routelog_begin(
        text_format("Sending %s type %s to :", file.c_str(), upper(word).c_str()).c_str());
    OutboundNameWatch names;
    // The low byte of the flavour as options: Ignore selects the Ignore
    // flow file, and no truncate or delete prefix is written.
    return for_each_address(4, true, names, [&](const FtnAddress& a) {
        if (attach_add(&a, file.c_str(), flavour, flavour & 0xFF) == 0)
            routelog_address(&a);
        else if (names.reason.empty())
            command_failure("send", file.c_str(), a);
    });
}

RouteOutcome cmd_poll() {
    std::string word = route_word(2);
    Flavour flavour;
    if (RouteOutcome read = route_flavour(word.c_str(), &flavour); read.failed()) return read;
    routelog_begin(text_format("Polling type %s :", upper(word).c_str()).c_str());
    OutboundNameWatch names;
    return for_each_address(3, true, names, [&](const FtnAddress& a) {
        if (poll_create(&a, flavour) == 0)
            routelog_address(&a);
        else if (names.reason.empty())
            command_failure("poll", "", a);
    });
}

RouteOutcome cmd_change() {
    std::string old_word = route_word(2);
    std::string new_word = route_word(3);
    Flavour from, to;
    if (RouteOutcome read = route_flavour(old_word.c_str(), &from); read.failed()) return read;
    if (RouteOutcome read = route_flavour(new_word.c_str(), &to); read.failed()) return read;
    routelog_begin(
        text_format("Changing %s to %s for :", upper(old_word).c_str(), upper(new_word).c_str())
            .c_str());
    OutboundNameWatch names;
    return for_each_address(4, false, names,
                            [&](const FtnAddress& p) { flavour_change_node(&p, from, to); });
}

// The command table. Adding a command takes its function above and one
// entry here; with its cases in tests/route/commands_test.cpp and its line
// in man/pelto.1 that is three files.
struct RouteCommandEntry {
    const char* name;          // the keyword, case ignored
    int words;                 // the least words of its line, the keyword counted
    const char* short_log;     // a line with fewer words: the log text
    const char* short_screen;  //   and the screen text
    RouteOutcome (*run)();
};

const RouteCommandEntry kCommands[] = {
    {"CHANGE", 3, "Invalid CHANGE line", "Invalid CHANGE line\n", cmd_change},
    {"POLL", 2, "Invalid POLL line", "Invalid POLL line\n", cmd_poll},
    {"ROUTE-VIA", 2, "Invalid route line in file", "Invalid ROUTE-VIA in route file\n",
     cmd_route_via},
    {"ROUTE-FILES", 2, "Invalid route files line in file", "Invalid ROUTE-FILES in route file\n",
     cmd_route_files},
    {"FILE-ATTACH", 3, "Invalid FILE-ATTACH line", "Invalid FILE-ATTACH line\n", cmd_file_attach},
};

}  // namespace

RouteOutcome route_command() {
    std::string keyword = route_keyword();
    for (const RouteCommandEntry& command : kCommands) {
        if (!text_iequal(keyword.c_str(), command.name)) continue;
        if (!has_word(command.words)) return route_error(command.short_log, command.short_screen);
        return command.run();
    }
    if (route_ends_section(keyword)) return {.result = 2};
    std::string text = text_format("Bad command in route file : %s", keyword.c_str());
    return route_error(text, text);
}

RouteOutcome route_flavour(const char* word, Flavour* out) {
    if (const FlavourInfo* f = flavour_by_word(word)) {
        *out = f->flavour;
        return {};
    }
    return route_error(text_format("Invalid schedule type : %s", word), "Invalid schedule type");
}

RouteOutcome route_address(int n, FtnAddress* out) {
    if (!has_word(n)) return {.result = 5};
    return read_pattern(route_word(n), out);
}

RouteOutcome route_address_list(int n, AddressList** out) {
    *out = nullptr;
    FtnAddress a;
    RouteOutcome read = route_address(n, &a);
    if (read.failed() || read.result == 5) return read;
    // Owned until complete: a bad word further on ends the command midway.
    std::unique_ptr<AddressList, void (*)(AddressList*)> list(alist_create(), alist_destroy);
    for (;;) {
        alist_add(list.get(), &a, 0);  // a second equal address is dropped
        read = route_address(++n, &a);
        if (read.failed()) return read;
        if (read.result == 5) break;
    }
    *out = list.release();
    return {};
}
