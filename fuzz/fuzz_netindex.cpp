// The net index compile: plnode walks a Version 7 data file record by
// record and writes the sorted net index from it.
#include "fuzz_support.h"
#include "nodelist/netindex.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write("NODEX.dat", data, size);
    int rc = netindex_compile(fuzz_path("NODEX").c_str(), "fidonet", 1);
    // -2: a damaged or cut-off record, reported and never indexed past.
    fuzz_check(rc == 0 || rc == 1 || rc == -2, "netindex_compile result");
    return 0;
}
