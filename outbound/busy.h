// The mailer's busy flags (BinkleyTerm layout only): waiting while another
// program holds a node's flag, and holding the flag ourselves while a
// node's packet or flow file is written, renamed or merged, so a mailer
// never sends a half-written file. The AdeptXBBS layout has no flags: every
// call here returns 1 at once there.
#pragma once
#include "common/address.h"

// Waits while the node's flag exists ("Waiting for ..." window, a check
// every 100 ms, no time limit). A flag this process holds never makes it
// wait, nor does one with this process's id that it does not hold (its own
// leftover: removed with a log line). 1 when the address may be worked on,
// 0 when its base name cannot be formed or its flag is a symbolic link
// (logged, left alone).
int busy_wait(const FtnAddress* address);

// Holds the node's busy flag until the matching busy_release. The flag is
// created atomically in the mailer's own form: lower-case name (00fa0064.bsy,
// or 00000007.bsy in a point directory) holding this process's id as text.
// If another program's flag is there, waits as busy_wait does. Holds nest:
// holding a node again (or a node whose flag this process already holds)
// only counts up. Every flag still held is removed on every way out
// (normal exit, fatal_error, the stop and the fatal signals). A flag this
// process did not create is never removed; a removal that fails is tried
// again, logged when it still fails (the run then ends with exit code 4),
// and tried once more on the way out.
//
// Use it around every write of a node's packet or flow file:
//     if (busy_hold(&dest)) { ...write...; busy_release(); }
// 1 when held (or nothing to hold), 0 when the base name cannot be formed,
// 2 when the wait limit passed or the wait was cancelled while another
// program kept its flag, or the flag is a symbolic link (logged, left alone) or a leftover of this
// process that cannot be removed (in these cases do not call busy_release).
int busy_hold(const FtnAddress* address);
// The same for the node that owns the outbound file `path` (its flag is the
// path with the extension replaced by "bsy").
int busy_hold_file(const char* path);
// Releases the most recent hold; removes the flag when its count reaches 0.
void busy_release();

// How long busy_hold waits for another program's flag before it gives up
// (result 2): negative waits as long as the flag stays (the default).
void busy_set_wait_limit(long milliseconds);
// While set, a wait also ends once `check` returns true, as when the limit
// passed (result 2, fs_reason "Operation canceled"). The interactive
// screens install one that reads Esc from the keyboard; batch runs none.
void busy_set_cancel_check(bool (*check)());
// The limit for batch packing: PELTO_BUSY_WAIT in the environment, in
// minutes (0 gives up at once), else 15 minutes.
long busy_wait_limit_setting();

// A flag is stale when it has not been modified for this long and holds no
// process id running on this machine (a mailer on another machine sharing
// the outbound keeps its flags fresh): waits remove it with a log line.
enum : long { BUSY_STALE_SECONDS = 10 * 60 };
// Removes the stale flags in the directory `dir`, each with a log line: a
// run that was killed leaves its flags behind, and a node that no later
// run writes to would otherwise keep its mailer away for good. Links and
// the flags this process holds are left alone. The number removed.
int busy_sweep_stale(const char* dir);

// Scope guard for the above: releases on every return path.
struct BusyHold {
    int held;
    explicit BusyHold(const FtnAddress* address) : held(busy_hold(address)) {}
    explicit BusyHold(const char* path) : held(busy_hold_file(path)) {}
    ~BusyHold() {
        if (held == 1) busy_release();
    }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;
};
