// Fails an operation at every point in turn: a clean run first counts the
// writes, flushes, renames and creates it makes, then the fixture is built
// afresh and the operation run again with the N-th of them failing, for N
// from 1 to one past the last. After each run the test's check looks at what
// is on the disk and what the operation reported; `rerun`, when given, then
// runs the operation once more without a failure and checks that it
// completes the job.
//
//   failure_sweep({.prepare = [&] { ... }, .run = [&] { rc = op(); },
//                  .check = [&](const SweepPoint& p) { ... }});
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/file.h"

struct SweepPoint {
    long n;       // the operation that failed (1 is the first), or 0 for the clean run
    long count;   // operations of a clean run
    bool failed;  // an operation of this run did fail (n within the count)
};

struct FailureSweep {
    std::function<void()> prepare;                 // the fixture, built anew each time
    std::function<void()> run;                     // the operation under test
    std::function<void(const SweepPoint&)> check;  // after every run, the clean one included
    std::function<void(const SweepPoint&)>
        rerun;  // optional: after a failed run, run and check again
    unsigned kinds = FS_OP_ANY;
};

// Runs the whole sweep; returns the operations a clean run makes.
inline long failure_sweep(const FailureSweep& sweep) {
    const bool failing_before = ::testing::Test::HasFailure();
    sweep.prepare();
    fs_test_fail_nth(LONG_MAX, sweep.kinds);  // counts, never fails
    sweep.run();
    const long count = fs_test_operations();
    fs_test_fail_nth(0);
    {
        SCOPED_TRACE("clean run");
        sweep.check({0, count, false});
    }
    EXPECT_GT(count, 0) << "the operation makes no counted write, flush, rename or create";
    for (long n = 1; n <= count + 1 && !::testing::Test::HasFatalFailure(); ++n) {
        SCOPED_TRACE("failing operation " + std::to_string(n) + " of " + std::to_string(count));
        sweep.prepare();
        fs_test_fail_nth(n, sweep.kinds);
        sweep.run();
        fs_test_fail_nth(0);
        const SweepPoint point{n, count, n <= count};
        sweep.check(point);
        if (sweep.rerun && point.failed) {
            SCOPED_TRACE("clean rerun");
            sweep.rerun(point);
        }
        // One failing point tells enough.
        if (!failing_before && ::testing::Test::HasFailure()) break;
    }
    return count;
}

// Empties `path` (made when missing), for a fixture built anew.
inline void sweep_reset_dir(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::create_directories(path, ec);
}

// True when `text` holds `part`; for checks of log lines.
inline bool sweep_contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every regular file under `root`, at any depth, with its bytes, by path.
inline std::map<std::string, std::string> sweep_files(const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::end(it); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string path = it->path().string();
        std::string bytes;
        if (FILE* f = fopen(path.c_str(), "rb")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
            fclose(f);
        }
        files[path] = bytes;
    }
    return files;
}

// Packets of both outbound layouts: BinkleyTerm *.?UT, AdeptXBBS P.*.
inline bool sweep_is_packet(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.starts_with("P.") ||
           (name.size() == 12 && toupper(static_cast<unsigned char>(name[10])) == 'U' &&
            toupper(static_cast<unsigned char>(name[11])) == 'T');
}
