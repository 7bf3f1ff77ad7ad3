// The binary configuration file: the main record, the domain list and the
// five address lists, read by all three programs.
#include "common/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write("pelto.cfg", data, size);
    ConfigRecord config{};
    uint8_t colours[CFG_COLOURS];
    cfg_set_defaults(&config, colours);
    cfg_free(&config);
    if (cfg_read(&config, colours, path.c_str()) == CFG_OK) {
        // What was read must write out again.
        std::string copy = fuzz_path("copy.cfg");
        fuzz_check(cfg_write(&config, colours, copy.c_str()) == CFG_OK, "cfg_write of a read file");
    }
    cfg_free(&config);
    return 0;
}
