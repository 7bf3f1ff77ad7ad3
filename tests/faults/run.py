#!/usr/bin/env python3
"""Faults injected from outside into the release binaries of Pelto.

Every case copies the template of a small system (tests/faults/systems.py),
runs one program there with a fault, checks what it left (state.py), runs
the program again without a fault and checks that this run finishes the
work exactly as a fault-free run of the template does. The faults:

  NAME-SYSCALL-ERRNO-N   the N-th call of SYSCALL fails with ERRNO (strace)
  NAME-SYSCALL-KILL-N    SIGKILL arrives at the N-th call of SYSCALL
  NAME-SYSCALL-TERM-N    SIGTERM arrives at the N-th call of SYSCALL
  NAME-fiu-GROUP-ERRNO-P-sS
                         three runs in a row with libfiu failing the calls
                         of GROUP at random with ERRNO, probability P, seed S
  big*-stress-sS         rounds of random faults and signals over a few
                         hundred messages, then a fault-free run

N counts from the start of the process; calls the dynamic loader makes
before the program runs are not swept. Run one case, or those matching a
pattern, with --case; --list names the cases; --keep leaves each case's
directory with its repro.sh under BUILD/faults/cases.
"""

import argparse
import errno
import concurrent.futures
import fnmatch
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import state  # noqa: E402
import systems  # noqa: E402

# The calls swept, each with the errors it fails with in turn. Writes run
# out of space; links fail as on file systems without hard links.
SWEEP = {
    "open": ["EIO", "EACCES"],
    "openat": ["EIO", "EACCES", "ENOSPC", "EMFILE"],
    "read": ["EIO"],
    "pread64": ["EIO"],
    "write": ["ENOSPC", "EIO"],
    "pwrite64": ["ENOSPC", "EIO"],
    "ftruncate": ["EIO"],
    "rename": ["EIO", "ENOSPC"],
    "renameat": ["EIO"],
    "renameat2": ["EIO"],
    "link": ["EPERM", "EIO"],
    "linkat": ["EPERM", "EIO"],
    "unlink": ["EIO", "EACCES"],
    "unlinkat": ["EIO"],
    "mkdir": ["ENOSPC"],
    "mkdirat": ["ENOSPC"],
    "close": ["EIO"],
    "fsync": ["EIO"],
    "fdatasync": ["EIO"],
    "stat": ["EIO"],
    "lstat": ["EIO"],
    "newfstatat": ["EIO", "EACCES"],
    "statx": ["EIO"],
    "getdents64": ["EIO"],
}
# How many calls of each kind a case list samples per scenario.
SAMPLES = {"error": 8, "KILL": 4, "TERM": 4}
# libfiu failure point groups and probabilities of the random runs.
FIU_GROUPS = {
    "rw": ["posix/io/rw/*"],
    "oc": ["posix/io/oc/*"],
    "all": ["posix/io/rw/*", "posix/io/oc/*", "posix/io/dir/*", "posix/io/sync/*"],
}
# libfiu picks the error of a failed call at random, and not from the seed;
# each case names its error instead, so that it runs the same every time.
FIU_PLAN = [("rw", "0.03", "EIO"), ("rw", "0.1", "ENOSPC"), ("oc", "0.03", "EIO"), ("oc", "0.1", "EACCES"),
            ("all", "0.02", "EIO"), ("all", "0.05", "EINTR")]
FIU_SEEDS = 2
FIU_CHAIN = 3
SCENARIO_SIZE = 30
BIG = {"bigmatrix": "matrix", "bigschedule": "schedule"}

SYSTEM_DIRS = ("/etc/", "/lib", "/usr/", "/proc/", "/sys/", "/dev/", "/tmp/fiu")
PATH_CALLS = {"open", "openat", "stat", "lstat", "newfstatat", "statx", "unlink", "unlinkat",
              "mkdir", "mkdirat", "rename", "renameat", "renameat2", "link", "linkat"}


class Fault:
    """One faulted run: strace injecting at one call, or libfiu at random."""

    def __init__(self, kind, **kw):
        self.kind = kind
        self.__dict__.update(kw)

    @property
    def is_kill(self):
        return self.kind == "strace" and self.action == "KILL"

    def wrap(self, argv):
        if self.kind == "strace":
            what = {"KILL": "signal=SIGKILL", "TERM": "signal=SIGTERM"}.get(self.action, "error=" + self.action)
            return ["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                    "inject=%s:%s:when=%d" % (self.syscall, what, self.n)] + argv
        cmds = []
        for point in FIU_GROUPS[self.group]:
            cmds += ["-c", "enable_random name=%s,probability=%s,failinfo=%d"
                     % (point, self.p, getattr(errno, self.errno))]
        return ["fiu-run", "-x", "-f", ""] + cmds + argv

    def env(self):
        return {"FIU_PRNG_SEED": str(self.seed)} if self.kind == "fiu" else {}

    def describe(self):
        if self.kind == "strace":
            if self.action in ("KILL", "TERM"):
                return "SIG%s at %s call %d" % (self.action, self.syscall, self.n)
            return "%s call %d failing with %s" % (self.syscall, self.n, self.action)
        return "libfiu failing %s with %s, probability %s (seed %d)" % (
            " ".join(FIU_GROUPS[self.group]), self.errno, self.p, self.seed)


class Case:
    def __init__(self, cid, scenario, faults):
        self.id, self.scenario, self.faults = cid, scenario, faults


class Prepared:
    """A scenario's template, its fault-free references and call counts."""

    def __init__(self, name, scenario, template, refs, calls):
        self.name, self.scenario, self.template = name, scenario, template
        self.refs, self.calls = refs, calls     # calls: syscall -> (first swept, last)


def copy_system(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    shutil.copytree(src, dst, symlinks=True)


def argv_of(scenario, tools):
    return [tools[scenario.argv[0]]] + scenario.argv[1:]


def plain_env():
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env["TZ"] = "UTC"
    return env


def run_program(argv, cwd, timeout, out_path, extra_env=None):
    """Runs argv in its own process group; returns (exit status, seconds),
    exit status None when it had to be killed after `timeout` seconds."""
    env = plain_env()
    env.update(extra_env or {})
    start = time.monotonic()
    with open(out_path, "ab") as out:
        out.write(("$ " + " ".join(argv) + "\n").encode())
        out.flush()
        p = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                             env=env, start_new_session=True)
        try:
            rc = p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_group(p)
            rc = None
        out.write(("[exit status %s]\n" % rc).encode())
    return rc, time.monotonic() - start


def stop_group(p):
    """Kills a hung run. The program under strace is killed first, so that
    strace reaps it and ends: a process whose parent dies first is left to
    init, and where init reaps no orphans (some containers) the zombie
    keeps its process id alive, and the busy flag holding that id with it."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == p.pid:
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == p.pid:
            members.append(int(entry))
    for pid in members:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    try:
        p.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()


def count_calls(argv, cwd, log):
    """Runs argv under strace once; per swept call the first call the
    program makes itself and the number of calls in all."""
    trace = ",".join(SWEEP)
    r = subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + trace] + argv, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=plain_env())
    if r.returncode != 0:
        raise RuntimeError("counting run failed with %d: %s" % (r.returncode, " ".join(argv)))
    totals, before_start, started = Counter(), Counter(), False
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"^\d+\s+(\w+)\((.*)", line)
            if not m:
                continue
            name, args = m.groups()
            if not started and name in PATH_CALLS:
                for path in re.findall(r'"([^"]*)"', args)[:1]:
                    if path and not path.startswith(SYSTEM_DIRS):
                        started = True
            totals[name] += 1
            if not started:
                before_start[name] += 1
    return {name: (before_start[name] + 1, totals[name]) for name in totals
            if totals[name] > before_start[name]}


def prepare(name, tools, work, size):
    base = BIG.get(name, name)
    template = os.path.join(work, "templates", name)
    if os.path.exists(template):
        shutil.rmtree(template)
    os.makedirs(template)
    scenario = systems.lay_out(base, template, tools, size)
    scenario.name = name
    argv = argv_of(scenario, tools)
    refs = []
    prev = template
    for i in (1, 2):
        d = os.path.join(work, "templates", "%s.ref%d" % (name, i))
        copy_system(prev, d)
        rc, _ = run_program(argv, d, 120, os.path.join(work, "templates", "%s.ref%d.out" % (name, i)))
        if rc != 0:
            raise RuntimeError("the fault-free run of %s ends with exit code %s (see %s.ref%d.out)"
                               % (name, rc, template, i))
        refs.append(state.Snapshot(d, CHECKER))
        prev = d
    if refs[0].token_counts() != refs[1].token_counts():
        raise RuntimeError("a second fault-free run of %s moves messages again: the suite needs "
                           "a scenario that a second run leaves as it is" % name)
    d = os.path.join(work, "templates", name + ".count")
    copy_system(template, d)
    calls = count_calls(argv, d, os.path.join(work, "templates", name + ".strace"))
    shutil.rmtree(d)
    return Prepared(name, scenario, template, refs, calls)


def stratified(lo, hi, k, rng):
    """k call numbers spread over lo..hi, one drawn from each of k equal
    stretches (all of them when there are no more than k)."""
    n = hi - lo + 1
    if n <= 0:
        return []
    if n <= k:
        return list(range(lo, hi + 1))
    out = []
    for i in range(k):
        a, b = lo + i * n // k, lo + (i + 1) * n // k - 1
        out.append(rng.randint(a, max(a, b)))
    return out


def sweep_cases(p):
    cases = []
    for syscall, (lo, hi) in sorted(p.calls.items()):
        errnos = SWEEP[syscall]
        for mode, k in SAMPLES.items():
            rng = random.Random("%s/%s/%s" % (p.name, syscall, mode))
            for i, n in enumerate(stratified(lo, hi, k, rng)):
                action = errnos[i % len(errnos)] if mode == "error" else mode
                cases.append(Case("%s-%s-%s-%d" % (p.name, syscall, action, n), p.name,
                                  [Fault("strace", syscall=syscall, action=action, n=n)]))
    return cases


def fiu_cases(p):
    cases = []
    for group, prob, err in FIU_PLAN:
        for seed in range(1, FIU_SEEDS + 1):
            faults = [Fault("fiu", group=group, p=prob, errno=err, seed=seed * 100 + i) for i in range(FIU_CHAIN)]
            cases.append(Case("%s-fiu-%s-%s-%s-s%d" % (p.name, group, err, prob, seed), p.name, faults))
    return cases


def stress_case(p, seed, rounds):
    """Rounds of random faults: libfiu at a few percent, or SIGTERM or
    SIGKILL at a random call."""
    rng = random.Random("%s/stress/%d" % (p.name, seed))
    faults = []
    for i in range(rounds):
        pick = rng.random()
        if pick < 0.5:
            group = rng.choice(["rw", "oc", "all"])
            faults.append(Fault("fiu", group=group, p=rng.choice(["0.01", "0.02", "0.03", "0.05"]),
                                errno=rng.choice(["EIO", "ENOSPC", "EINTR", "EBADF"]),
                                seed=rng.randrange(1 << 30)))
        else:
            syscall = rng.choice(sorted(p.calls))
            lo, hi = p.calls[syscall]
            faults.append(Fault("strace", syscall=syscall, action="TERM" if pick < 0.75 else "KILL",
                                n=rng.randint(lo, hi)))
    return Case("%s-stress-s%d" % (p.name, seed), p.name, faults)


CHECKER = None


def age_leftovers(root):
    """Flags and temporary files of a dead run, as a later run finds them:
    older than any rule for stale files waits."""
    old = time.time() - 3600
    for dirpath, _dirs, files in os.walk(root):
        for name in files:
            rel = os.path.join(dirpath, name)
            if state.is_busy(rel) or state.is_temp(rel):
                os.utime(rel, (old, old))


def judge(p, snap, v, runs, dup_ok, leftovers_ok, final, reported):
    """`dup_ok`: a SIGKILL ended a run, so a message packed but not marked
    may be packed again; `reported`: what the log says may leave twice."""
    before, (ref1, ref2) = p.before, p.refs
    sc = p.scenario
    state.check_common(snap, before, [ref1, ref2], v, leftovers_ok, sc.kind == "route" and not final, reported)
    if sc.kind == "mail":
        state.check_mail(snap, before, ref1, sc, v, dup_ok, final, reported)
    elif sc.kind == "route":
        state.check_route(snap, before, (ref1, ref2), runs, v, dup_ok, final, reported)
    else:
        state.check_replace(snap, before, ref1, sc.targets, v, final)


def signal_name(num):
    try:
        return signal.Signals(num).name
    except ValueError:
        return "signal %d" % num


def run_case(case, prepared, tools, work, timeout, keep):
    p = prepared[case.scenario]
    cdir = os.path.join(work, "cases", case.id)
    if os.path.exists(cdir):
        shutil.rmtree(cdir)
    os.makedirs(cdir)
    sysdir = os.path.join(cdir, "sys")
    copy_system(p.template, sysdir)
    argv = argv_of(p.scenario, tools)
    write_repro(case, p, argv, cdir)
    out = os.path.join(cdir, "output.txt")
    findings = []   # (stage, Verdict)
    dup_ok = False
    prev = p.before
    for i, fault in enumerate(case.faults, 1):
        stage = "after faulted run %d (%s)" % (i, fault.describe()) if len(case.faults) > 1 else \
            "after the faulted run"
        v = state.Verdict()
        rc, secs = run_program(fault.wrap(argv), sysdir, timeout, out, fault.env())
        dup_ok = dup_ok or fault.is_kill
        if rc is None:
            v.fail("HANG: no exit within %d s" % timeout)
        elif rc < 0:
            sig = -rc
            expected = (fault.kind == "strace" and
                        ((fault.action == "KILL" and sig == signal.SIGKILL) or
                         (fault.action == "TERM" and sig == signal.SIGTERM)))
            if not expected:
                v.fail("ended by %s" % signal_name(sig))
        snap = state.Snapshot(sysdir, CHECKER)
        # A run that changed nothing (one that could not start: its
        # configuration or mail area unreadable) cannot have left anything,
        # nor mended what an earlier killed run left: that was judged after
        # its own run, and the fault-free run at the end must mend it.
        untouched = state.same_files(snap, prev)
        judge(p, snap, v, i, dup_ok, fault.is_kill or rc is None or untouched, False, state.Reported(sysdir))
        prev = snap
        if rc == 0 and not v.all_done:
            v.fail("exit code 0 although not everything was done")
        if rc is not None and rc > 0 and v.all_done:
            v.note("exit code %d although everything was done" % rc)
        findings.append((stage, v, rc))
        if v.problems and keep:
            copy_system(sysdir, os.path.join(cdir, "state-after-run-%d" % i))
        age_leftovers(sysdir)
    v = state.Verdict()
    rc, _ = run_program(argv, sysdir, timeout, out)
    if rc is None:
        v.fail("HANG: the fault-free run did not end within %d s" % timeout)
    elif rc != 0:
        v.fail("the fault-free run ends with exit code %s" % (rc if rc > 0 else signal_name(-rc)))
    snap = state.Snapshot(sysdir, CHECKER)
    judge(p, snap, v, len(case.faults) + 1, dup_ok, False, True, state.Reported(sysdir))
    findings.append(("after the fault-free run that follows", v, rc))
    failed = any(v.problems for _, v, _ in findings)
    if not failed and not keep:
        shutil.rmtree(cdir)
    return failed, findings


def write_repro(case, p, argv, cdir):
    """A script that lays the case out again and runs it step by step."""
    lines = ["#!/bin/sh",
             "# Fault case %s: %s" % (case.id, " ".join(p.scenario.argv)),
             "# Lays out the template again in sys/ and runs the faulted run(s), then the",
             "# fault-free run; look at sys/ and sys/pelto.log between the steps.",
             "cd \"$(dirname \"$0\")\"",
             "export TZ=UTC   # the suite's runs count their calls with it",
             "rm -rf sys && cp -a %s sys && cd sys || exit 1" % os.path.abspath(p.template)]
    for fault in case.faults:
        env = " ".join("%s=%s" % kv for kv in fault.env().items())
        lines.append("# " + fault.describe())
        lines.append(((env + " ") if env else "") + " ".join(shell_quote(a) for a in fault.wrap(argv)))
        lines.append("echo \"exit status $?\"")
    lines.append("# the fault-free run")
    lines.append(" ".join(shell_quote(a) for a in argv))
    lines.append("echo \"exit status $?\"")
    with open(os.path.join(cdir, "repro.sh"), "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(os.path.join(cdir, "repro.sh"), 0o755)


def shell_quote(s):
    return s if re.match(r"^[\w@%+=:,./-]+$", s) else "'" + s.replace("'", "'\\''") + "'"


def report(case, p, findings, work, limit=None):
    """The failure of a case: what was done, what was found after each
    run (at most `limit` problems a run), how to run it again."""
    lines = ["FAIL %s: %s" % (case.id, " ".join(p.scenario.argv))]
    for fault in case.faults:
        lines.append("  fault: " + fault.describe())
    for stage, v, rc in findings:
        if not v.problems and not v.notes:
            continue
        lines.append("  %s (exit status %s):" % (stage, rc))
        for text in v.problems[:limit]:
            lines.append("    - " + text)
        if limit and len(v.problems) > limit:
            lines.append("    - ... %d more (all of them in failures.txt)" % (len(v.problems) - limit))
        for text in v.notes[:8]:
            lines.append("    . " + text)
        if len(v.notes) > 8:
            lines.append("    . ... %d more notes" % (len(v.notes) - 8))
    lines.append("  again: tests/faults/run.py --case %s --keep   (or make faults CASE=%s)" % (case.id, case.id))
    lines.append("  by hand: sh %s" % os.path.join(work, "cases", case.id, "repro.sh"))
    return "\n".join(lines)


def read_known():
    """Case id -> reason, from known.txt beside this file ("id  reason")."""
    known = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "known.txt")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                case_id, _, reason = line.partition(" ")
                known[case_id] = reason.strip()
    return known


def main():
    global CHECKER
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="where the release binaries are (make build)")
    ap.add_argument("--checker", help="the fault_check program (default BUILD/faults/fault_check)")
    ap.add_argument("--case", action="append", default=[],
                    help="run only the cases whose name matches (shell pattern; repeatable, or comma-separated)")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=int, default=10, help="seconds a run may take before it counts as hung")
    ap.add_argument("--list", action="store_true", help="name the cases and stop")
    ap.add_argument("--keep", action="store_true", help="keep every case directory, passed or not")
    ap.add_argument("--stress", type=int, default=2, metavar="SEEDS",
                    help="random stress runs per big scenario (default 2)")
    ap.add_argument("--rounds", type=int, default=6, help="faulted rounds per stress run")
    ap.add_argument("--messages", type=int, default=300, help="messages of the big scenarios")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    tools = {t: os.path.join(build, t) for t in ("pelto", "plv7", "plnode", "mkconfig", "mkmsg")}
    CHECKER = os.path.abspath(args.checker or os.path.join(build, "faults", "fault_check"))
    for path in list(tools.values()) + [CHECKER]:
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: run make build (and make faults builds the checker)" % path)
    for program in ("strace", "fiu-run"):
        if not shutil.which(program):
            sys.exit("%s is missing (Debian packages strace and fiu-utils)" % program)
    work = os.path.join(build, "faults")
    patterns = [p for arg in args.case for p in arg.split(",") if p]

    names = systems.SCENARIOS + (list(BIG) if args.stress > 0 else [])
    if patterns:
        def wanted(name):
            return any(fnmatch.fnmatch(name, pat.split("-", 1)[0]) or pat.startswith(name + "-")
                       for pat in patterns)
        names = [n for n in names if wanted(n)]
    started = time.monotonic()
    prepared = {}
    for name in names:
        size = args.messages if name in BIG else SCENARIO_SIZE
        p = prepare(name, tools, work, size)
        p.before = state.Snapshot(p.template, CHECKER)
        prepared[name] = p
    cases = []
    for name, p in prepared.items():
        if name in BIG:
            cases += [stress_case(p, seed, args.rounds) for seed in range(1, args.stress + 1)]
        else:
            cases += sweep_cases(p) + fiu_cases(p)
    if patterns:
        cases = [c for c in cases if any(fnmatch.fnmatch(c.id, pat) for pat in patterns)]
        # A stress case of another seed or length than the defaults.
        for pat in patterns:
            m = re.match(r"^(\w+)-stress-s(\d+)$", pat)
            if m and m.group(1) in prepared and not any(c.id == pat for c in cases):
                cases.append(stress_case(prepared[m.group(1)], int(m.group(2)), args.rounds))
    if args.list:
        for c in cases:
            print("%-40s %s" % (c.id, "; ".join(f.describe() for f in c.faults)))
        return 0
    if not cases:
        sys.exit("no case matches " + ", ".join(patterns))
    print("fault suite: %d cases over %s (templates in %.0f s), %d at a time"
          % (len(cases), ", ".join(prepared), time.monotonic() - started, args.jobs), flush=True)

    failures, done = [], 0
    lock = threading.Lock()

    def one(case):
        try:
            failed, findings = run_case(case, prepared, tools, work, args.timeout, args.keep)
        except Exception as e:  # a broken case must not hide the others
            v = state.Verdict()
            v.fail("the suite itself failed: %r" % e)
            failed, findings = True, [("running the case", v, None)]
        return case, failed, findings

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for case, failed, findings in pool.map(one, cases):
            with lock:
                done += 1
                if failed:
                    failures.append((case, report(case, prepared[case.scenario], findings, work)))
                    print(report(case, prepared[case.scenario], findings, work, limit=12), flush=True)
                elif done % 100 == 0:
                    print("  %d of %d cases done, %d failed" % (done, len(cases), len(failures)), flush=True)
    secs = time.monotonic() - started
    # Findings still open are listed in known.txt with their reason: they are
    # reported on every run, but do not fail it; one that passes is named so
    # that its line goes.
    known = read_known()
    open_known = [(c, t) for c, t in failures if c.id in known]
    failures = [(c, t) for c, t in failures if c.id not in known]
    for c, _ in open_known:
        print("KNOWN, still open: %s: %s" % (c.id, known[c.id]))
    failed_ids = {c.id for c, _ in open_known}
    for c in cases:
        if c.id in known and c.id not in failed_ids:
            print("known case now passes, remove its line from tests/faults/known.txt: " + c.id)
    summary = "fault suite: %d cases, %d failed, %d known and open, %.0f s" % (
        len(cases), len(failures), len(open_known), secs)
    with open(os.path.join(work, "failures.txt"), "w") as f:
        f.write(summary + "\n\n" + "\n\n".join(t for _, t in failures) + "\n")
    print(summary)
    if failures:
        print("failed: " + " ".join(c.id for c, _ in failures))
        print("the report is in " + os.path.join(work, "failures.txt"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
