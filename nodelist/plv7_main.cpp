// plv7: compiles a text nodelist, and any points lists in the Boss/Point
// form, into the Version 7 data file and index of one domain.
//   plv7 NODELIST.123 [POINTS.TXT ...] /var/lib/ftn/nodelist/NODEX
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "nodelist/v7build.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

void usage(FILE* to) {
    fprintf(to,
            "Usage: plv7 NODELIST [POINTLIST ...] BASE\n\n"
            "     Compiles the text nodelist (and points lists in the Boss/Point form)\n"
            "     into BASE.dat and BASE.NDX, the Version 7 nodelist of one domain.\n"
            "     Exit code 0: all lines compiled; 1: lines skipped; 2: nothing written.\n");
}

bool read_all(const char* path, std::string& out) {
    FileHandle f(fs_fopen(path, "rb"));
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
    return !ferror(f.get());
}

bool asks_for_help(const char* arg) {
    return strcmp(arg, "/?") == 0 || strcmp(arg, "-?") == 0 || strcmp(arg, "-h") == 0 ||
           strcmp(arg, "--help") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && asks_for_help(argv[1])) {
        usage(stdout);
        return 0;
    }
    if (argc < 3) {
        usage(stderr);
        return 2;
    }
    auto builder = std::make_unique<V7Builder>();
    for (int i = 1; i < argc - 1; ++i) {
        std::string text;
        if (!read_all(argv[i], text)) {
            fprintf(stderr, "plv7: cannot read %s\n", argv[i]);
            return 2;
        }
        v7build_text(builder.get(), text, argv[i]);
    }
    for (const std::string& p : builder->problems) fprintf(stderr, "plv7: %s (line skipped)\n", p.c_str());

    const char* base = argv[argc - 1];
    int levels = 0;
    if (v7build_write(builder.get(), base, &levels) != 0) {
        fprintf(stderr, "plv7: cannot write %s.dat and %s.NDX\n", base, base);
        return 2;
    }
    printf("plv7: %d node%s and %d point%s written to %s.dat, index %s.NDX of %d level%s\n",
           builder->nodes, builder->nodes == 1 ? "" : "s", builder->points,
           builder->points == 1 ? "" : "s", base, base, levels, levels == 1 ? "" : "s");
    if (builder->skipped > 0) {
        printf("plv7: %d line%s skipped\n", builder->skipped, builder->skipped == 1 ? "" : "s");
        return 1;
    }
    return 0;
}
