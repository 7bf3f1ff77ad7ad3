// A mail packet as the packet viewer loads it: the header, every packed
// message and its text split into lines of at most 78 characters (up to
// four bytes each in UTF-8).
#include <cstring>

#include "fuzz_support.h"
#include "netmail/packet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write("00FA0064.OUT", data, size);
    int rc = packet_load(path.c_str());
    fuzz_check(rc >= 0 && rc <= 3, "packet_load result");
    if (LoadedPacket* p = packet_loaded()) {
        int count = 0;
        for (LoadedMessage* m = p->first; m; m = m->next) {
            count++;
            for (TextLine* line = m->first_line; line; line = line->next)
                fuzz_check(strlen(line->text) <= PKT_LINE_BYTES + 1, "line width");
        }
        fuzz_check(count == p->count, "message count");
        packet_unload();
    }
    return 0;
}
