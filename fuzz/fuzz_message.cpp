// A stored message of the matrix area: its 190-byte header and the kludge
// lines (INTL, FMPT, TOPT, MSGID, MSGTO, FLAGS) of its text.
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "netmail/message.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write("1.MSG", data, size);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    msg_set_stream(f);
    msg_read_header();
    int rc = msg_read_kludges();
    const MessageRecord* m = msg_current();
    fuzz_check(rc == 0 || rc == 2, "msg_read_kludges result");
    fuzz_check(memchr(m->domain, 0, sizeof m->domain) != nullptr, "domain terminated");
    fuzz_check(memchr(m->subject, 0, sizeof m->subject) != nullptr, "subject terminated");
    msg_set_stream(nullptr);
    fclose(f);
    return 0;
}
