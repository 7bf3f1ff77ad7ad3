// Failing every file operation of a screen's change in turn: the change is
// run once with nothing failing to count the writes, flushes, renames and
// creates it makes through the platform layer, then once more for each N
// from 1 to one past that count with the N-th of them failing as a full
// disk (or a failed rename) would. The disk is compared as a whole before
// and after, and what the screen showed meanwhile is kept for the checks.
#pragma once
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "tui/screen.h"

// Every regular file under `root` (path relative to it) with its bytes;
// directories named in `skip` (relative) are left out.
using DiskState = std::map<std::string, std::string>;

inline DiskState disk_state(const std::string& root, const std::vector<std::string>& skip = {}) {
    namespace fs = std::filesystem;
    DiskState state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        bool skipped = false;
        for (const std::string& s : skip) skipped = skipped || rel == s;
        if (skipped) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) state[rel] = read_file(it->path().string());
        else if (!it->is_directory()) state[rel] = "(not a regular file)";
    }
    return state;
}

// The names in which two states differ, for a readable failure message.
inline std::string state_difference(const DiskState& a, const DiskState& b) {
    std::string out;
    for (const auto& [name, bytes] : a) {
        auto other = b.find(name);
        if (other == b.end()) out += " -" + name;
        else if (other->second != bytes) out += " ~" + name;
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) out += " +" + name;
    return out;
}

// The rows of the screen each time a key was read: every message box the
// user had to acknowledge is among them.
struct ShownRows {
    static inline std::vector<std::string> rows;
    static void take() {
        for (int r = 0; r < SCR_ROWS; ++r) rows.push_back(scr_text(r));
    }
    static void start() {
        rows.clear();
        con_headless_on_key(take);
    }
    // Whether one row held all of `parts`.
    static bool any(const std::vector<std::string>& parts) {
        for (const std::string& row : rows) {
            bool all = true;
            for (const std::string& p : parts) all = all && row.find(p) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
    // A box naming `name` with the reason a simulated failure gives.
    static bool reported(const std::string& name) {
        return any({name, "No space left on device"}) || any({name, "Input/output error"});
    }
};

// Runs `prepare` then `run` with nothing failing and with each failure point
// in turn, calling `check(n, failing)` after each: n 0 is the clean run,
// `failing` tells whether the n-th operation was made to fail (the last
// run, one past the count, fails nothing). Stops at the first point whose
// check failed. Returns the number of operations of the clean run.
inline long failure_sweep(const std::function<void()>& prepare, const std::function<void()>& run,
                          const std::function<void(long n, bool failing)>& check) {
    prepare();
    fs_test_fail_nth(LONG_MAX, FS_OP_ANY);   // counts, fails nothing
    run();
    long count = fs_test_operations();
    fs_test_fail_nth(0);
    check(0, false);
    for (long n = 1; n <= count + 1 && !::testing::Test::HasFailure(); ++n) {
        SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(count) + " fails");
        prepare();
        fs_test_fail_nth(n, FS_OP_ANY);
        run();
        fs_test_fail_nth(0);
        check(n, n <= count);
    }
    return count;
}
