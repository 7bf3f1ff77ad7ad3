// The terminal key decoder: any byte stream a terminal (or a line noise)
// sends becomes keys, and every call moves on.
#include "fuzz_support.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        size_t used = 0;
        key_decode(data + at, size - at, &used);
        fuzz_check(used <= size - at, "key_decode used no more than it got");
        if (used == 0) {
            // Not yet a whole key: no more bytes will come.
            key_decode_final(data + at, size - at, &used);
            fuzz_check(used > 0 && used <= size - at, "key_decode_final moves on");
        }
        at += used;
    }
    for (unsigned c = 0; c < 256; c += 1 + (size & 7)) key_for_char(static_cast<uint8_t>(c));
    return 0;
}
