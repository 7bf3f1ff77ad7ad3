// Address text: addr_parse of any text, and the short and long forms of
// what it read parse back to the same address.
#include <cstring>
#include <string>

#include "common/address.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

namespace {

void check_round_trip(const FtnAddress& a, const char* text, const char* what) {
    FtnAddress back;
    fuzz_check(addr_parse(text, &back) != nullptr, what);
    fuzz_check(back.zone == a.zone && back.net == a.net && back.node == a.node &&
                   back.point == a.point && strcmp(back.domain, a.domain) == 0,
               what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    FtnAddress a;
    if (!addr_parse(text.c_str(), &a)) return 0;
    fuzz_check(strnlen(a.domain, sizeof a.domain) <= 10, "domain of at most 10 characters");
    char buffer[96];
    check_round_trip(a, addr_format(buffer, &a, 1), "short form parses back");
    check_round_trip(a, addr_format_full(&a, buffer), "long form parses back");
    return 0;
}
