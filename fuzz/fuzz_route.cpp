// The route file: lines, sections, days, times, flavour words and address
// patterns, and the commands run against an outbound that does not exist
// (nothing can be created). Errors end the input through fatal_error.
#include "fuzz_support.h"
#include "route/route.h"
#include "common/routelog.h"
#include "tui/window.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write("route.cfg", data, size);
    try {
        int rc = route_run(path.c_str());
        fuzz_check(rc == 1 || rc == 4, "route_run result");
    } catch (const FuzzFatal& fatal) {
        fuzz_check(fatal.exit_code == 1 || fatal.exit_code == 2, "route file exit code");
    }
    routelog_reset();
    win_close_all();   // a window an error left open
    return 0;
}
