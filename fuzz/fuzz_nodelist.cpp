// plv7's text nodelist and points lists (Zone, Region, Host, Hub, Pvt,
// Hold, Down, Boss and Point lines), packed into records and an index.
#include "fuzz_support.h"
#include "nodelist/v7build.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    V7Builder builder;
    std::string text(reinterpret_cast<const char*>(data), size);
    v7build_text(&builder, text, "NODELIST");
    fuzz_check(builder.keys.size() == static_cast<size_t>(builder.nodes + builder.points),
               "one key per record");
    int levels = 0;
    std::vector<uint8_t> index = v7build_index(builder.keys, &levels);
    fuzz_check(index.size() % V7_BLOCK_SIZE == 0, "whole index blocks");
    // The reader finds every node the compiler stored, at its record.
    std::string path = fuzz_write("NODEX.NDX", index.data(), index.size());
    size_t checked = 0;
    for (const V7Key& key : builder.keys) {
        if (key.is_point) continue;
        if (++checked > 16) break;
        FtnAddress address{};
        address.zone = key.zone;
        address.net = key.net;
        address.node = key.node;
        fuzz_check(v7_index_find(path.c_str(), &address, v7_compare_address) == key.offset,
                   "index leads to the record");
    }
    return 0;
}
