// The route file: lines, sections, days, times, flavour words and address
// patterns, and the commands run against an outbound that does not exist
// (nothing can be created). Errors come back as the run's outcome.
#include "common/routelog.h"
#include "fuzz_support.h"
#include "route/route.h"
#include "tui/window.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_write("route.cfg", data, size);
    RouteOutcome outcome = route_run(path.c_str());
    if (outcome.failed()) {
        fuzz_check(outcome.exit_code == 1 || outcome.exit_code == 2, "route file exit code");
        fuzz_check(!outcome.log_text.empty() && !outcome.screen_text.empty(), "error texts");
    } else {
        fuzz_check(outcome.result == 1 || outcome.result == 4, "route_run result");
    }
    routelog_reset();
    win_close_all();  // a window an error left open
    return 0;
}
