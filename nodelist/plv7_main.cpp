// plv7: compiles a text nodelist, and any points lists in the Boss/Point
// form, into the Version 7 data file and index of one domain.
//   plv7 [-f] NODELIST.123 [POINTS.TXT ...] /var/lib/ftn/nodelist/NODEX
// A name without an extension that names no file (…/NODELIST) stands for
// the newest NODELIST.nnn in its directory, as sysops keep the weekly lists.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/address.h"
#include "nodelist/v7build.h"
#include "platform/dirsearch.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/sys.h"

namespace {

void usage(FILE* to) {
    fprintf(to,
            "Usage: plv7 [-f] NODELIST [POINTLIST ...] BASE\n\n"
            "     Compiles the text nodelist (and points lists in the Boss/Point form)\n"
            "     into BASE.dat and BASE.NDX, the Version 7 nodelist of one domain.\n"
            "     A NODELIST without an extension takes the newest NODELIST.nnn there.\n"
            "     A list whose first line carries a CRC is refused when the CRC is\n"
            "     wrong (a damaged or cut download); -f compiles it anyway.\n"
            "     Exit code 0: all lines compiled; 1: lines skipped; 2: nothing written.\n");
}

bool asks_for_help(const char* arg) {
    return strcmp(arg, "/?") == 0 || strcmp(arg, "-?") == 0 || strcmp(arg, "-h") == 0 ||
           strcmp(arg, "--help") == 0;
}

// The first line of a file (at most V7_LINE_MAX bytes), or empty.
std::string first_line_of(const char* path) {
    std::string line;
    FileHandle file(fs_fopen(path, "rb"));
    if (!file) return line;
    FILE* f = file.get();
    int c;
    while (line.size() < V7_LINE_MAX && (c = fgetc(f)) != EOF && c != '\n')
        line += static_cast<char>(c);
    return line;
}

// The date a distribution nodelist's first line gives ("... for Friday,
// August 21, 2026 -- Day number 233 : 18117") as yyyymmdd, or 0.
long header_date(const std::string& line) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    for (int m = 0; m < 12; ++m) {
        size_t at = line.find(kMonths[m]);
        if (at == std::string::npos) continue;
        int day = 0, year = 0;
        if (sscanf(line.c_str() + at + strlen(kMonths[m]), " %2d, %4d", &day, &year) == 2 &&
            day >= 1 && day <= 31 && year >= 1980 && year <= 9999)
            return year * 10000L + (m + 1) * 100L + day;
    }
    return 0;
}

bool is_day_extension(const char* name, size_t stem_length) {
    const char* ext = name + stem_length;
    return ext[0] == '.' && strlen(ext) == 4 && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' &&
           ext[2] <= '9' && ext[3] >= '0' && ext[3] <= '9';
}

// The newest <stem>.nnn in the directory of `path` (whose last component is
// the stem): by the date its first line gives, else by the day it was last
// changed, and among equals the one changed last. Day numbers alone would
// put NODELIST.002 before NODELIST.360 at the turn of the year. Empty when
// there is none.
std::string newest_list(const std::string& path, int* count) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string best;
    long best_date = -1;
    time_t best_mtime = 0;
    *count = 0;
    DirEntry e{};
    e.handle = -1;
    for (int rc = dir_first((path + ".*").c_str(), &e, 0); rc == 0; rc = dir_next(&e)) {
        if (strlen(e.name) != stem.size() + 4 || !is_day_extension(e.name, stem.size())) continue;
        std::string candidate = dir + e.name;
        FsStat st{};
        if (!fs_stat(candidate.c_str(), st)) continue;
        long date = header_date(first_line_of(candidate.c_str()));
        if (date == 0) {
            struct tm t = sys_localtime(st.mtime);
            date = (t.tm_year + 1900) * 10000L + (t.tm_mon + 1) * 100L + t.tm_mday;
        }
        ++*count;
        if (date > best_date || (date == best_date && st.mtime > best_mtime)) {
            best = candidate;
            best_date = date;
            best_mtime = st.mtime;
        }
    }
    return best;
}

// The file an argument names: the file itself, or for a name without an
// extension that names no file, the newest of its numbered lists.
bool choose_input(const char* arg, std::string& out) {
    out = arg;
    if (fs_exists(arg)) return true;
    const char* last = strrchr(arg, '/');
    if (strchr(last ? last + 1 : arg, '.') != nullptr) return true;  // opening it will say why
    int count = 0;
    out = newest_list(arg, &count);
    if (out.empty()) {
        fprintf(stderr, "plv7: cannot read %s: no such file, nor any %s.nnn\n", arg, arg);
        return false;
    }
    printf("plv7: compiling %s, the newest of %d\n", out.c_str(), count);
    return true;
}

// Reads one list into the builder. False, with a message, when it cannot be
// read, is no text, or (unless forced) its CRC does not match.
bool compile_file(V7Builder* builder, const char* path, bool force) {
    FileHandle f(fs_fopen(path, "rb"));
    if (!f) {
        fprintf(stderr, "plv7: cannot read %s: %s\n", path, strerror(errno));
        return false;
    }
    V7TextReader reader;
    v7text_begin(&reader, builder, path);
    char buf[65536];
    size_t n;
    while (!reader.ended && (n = fread(buf, 1, sizeof buf, f.get())) > 0)
        if (!v7text_feed(&reader, buf, n)) break;
    if (ferror(f.get())) {
        fprintf(stderr, "plv7: cannot read %s: %s\n", path, strerror(errno));
        return false;
    }
    if (reader.nul_line) {
        fprintf(stderr, "plv7: %s line %d: NUL byte, not a text nodelist\n", path, reader.nul_line);
        return false;
    }
    v7text_end(&reader);
    if (v7text_crc_ok(&reader)) return true;
    fprintf(stderr, "plv7: %s: CRC mismatch: the first line gives %05ld, the file has %05u%s\n",
            path, reader.stated_crc, static_cast<unsigned>(reader.crc),
            force ? "; compiled anyway (-f)" : " (a cut or damaged copy?)");
    return force;
}

// BASE is a directory and a base name: "…/NODEX", never "…/" or a directory,
// which would put hidden files ".dat" and ".NDX" into it.
bool base_usable(const char* base) {
    size_t n = strlen(base);
    if (n == 0 || base[n - 1] == '/' || fs_is_dir(base)) {
        fprintf(stderr,
                "plv7: %s: BASE must name the files, not a directory (for example %s%sNODEX)\n",
                base, base, n > 0 && base[n - 1] == '/' ? "" : "/");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Reports go to both streams; in a log file they must keep their order.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && asks_for_help(argv[1])) {
        usage(stdout);
        return 0;
    }
    bool force = false;
    int first = 1;
    if (argc >= 2 &&
        (text_iequal(argv[1], "-f") || strcmp(argv[1], "/f") == 0 || strcmp(argv[1], "/F") == 0)) {
        force = true;
        first = 2;
    }
    if (argc - first < 2) {
        usage(stderr);
        return 2;
    }
    const char* base = argv[argc - 1];
    if (!base_usable(base)) return 2;

    auto builder = std::make_unique<V7Builder>();
    for (int i = first; i < argc - 1; ++i) {
        std::string path;
        if (!choose_input(argv[i], path)) return 2;
        if (!compile_file(builder.get(), path.c_str(), force)) {
            fprintf(stderr, "plv7: nothing written; %s.dat and %s.NDX are unchanged\n", base, base);
            return 2;
        }
    }
    for (const std::string& p : builder->problems)
        fprintf(stderr, "plv7: %s (line skipped)\n", p.c_str());
    for (const std::string& note : builder->notes) printf("plv7: %s\n", note.c_str());

    int levels = 0;
    if (v7build_write(builder.get(), base, &levels) != 0) {
        fprintf(stderr, "plv7: cannot write %s.dat and %s.NDX: %s\n", base, base,
                fs_reason().c_str());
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
