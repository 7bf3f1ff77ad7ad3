"""What a run left in a system directory, and the checks on it.

A snapshot lists every file with its bytes' digest, reads the packets and
stored messages through build/faults/fault_check (the tests' own readers
of the formats, not Pelto's) and splits flow files and request lists into
lines. The checks compare a snapshot with the template the case started
from and with the fault-free runs of that template (the references).
"""

import fnmatch
import hashlib
import json
import os
import re
import subprocess
from collections import Counter

PACKET_EXTS = {"out", "cut", "hut", "dut", "nut"}
FLOW_EXTS = {"flo", "clo", "hlo", "dlo", "nlo"}
# Files a run may change or add without it meaning anything here.
IGNORED = {"pelto.log", "netmail/pelto.mrk"}


def is_temp(rel):
    return fnmatch.fnmatch(os.path.basename(rel).lower(), ".pelto-*.tmp")


def is_busy(rel):
    return rel.lower().endswith(".bsy")


def kind_of(rel):
    """packet, flow, request, message or None, by the names of both layouts."""
    low = rel.lower()
    base = os.path.basename(low)
    ext = base.rsplit(".", 1)[-1] if "." in base else ""
    if low.startswith("adept/"):
        letter = base[:2]
        if letter == "p.":
            return "packet"
        if letter in ("c.", "h.", "d.", "n.", "i."):
            return "flow"
        if letter == "r.":
            return "request"
        return None
    if low.startswith("netmail/") and ext == "msg":
        return "message"
    if ext in PACKET_EXTS:
        return "packet"
    if ext in FLOW_EXTS:
        return "flow"
    if ext == "req":
        return "request"
    return None


class Snapshot:
    def __init__(self, root, checker):
        self.files = {}        # rel -> sha1
        self.sizes = {}
        self.packets = {}      # rel -> fault_check record
        self.messages = {}     # rel -> bytes
        self.lines = Counter()  # (rel, line) -> count, flow files and request lists
        self.broken_lines = []  # flow files or request lists cut inside a line
        self.temps, self.busy = [], []
        packets, messages = [], []
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            rel_dir = os.path.relpath(dirpath, root)
            if rel_dir == "src":
                dirnames[:] = []
                continue
            for name in sorted(filenames):
                rel = os.path.normpath(os.path.join(rel_dir, name))
                path = os.path.join(root, rel)
                if os.path.islink(path):
                    self.files[rel] = "symlink"
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                self.files[rel] = hashlib.sha1(data).hexdigest()
                self.sizes[rel] = len(data)
                if is_temp(rel):
                    self.temps.append(rel)
                if is_busy(rel):
                    self.busy.append(rel)
                kind = kind_of(rel)
                if kind == "packet":
                    packets.append(rel)
                elif kind == "message":
                    messages.append(rel)
                    self.messages[rel] = data
                elif kind in ("flow", "request"):
                    self.read_lines(rel, data, b"\r\n" if kind == "request" else b"\n")
        for record in run_checker(checker, root, "packets", packets):
            self.packets[record["path"]] = record
        self.message_tokens = {}
        for record in run_checker(checker, root, "messages", messages):
            self.message_tokens[record["path"]] = record.get("token", "")

    def read_lines(self, rel, data, end):
        if not data:
            return
        parts = data.split(end)
        if parts[-1] != b"":
            self.broken_lines.append("%s ends inside a line (%r)" % (rel, parts[-1][-40:]))
        for line in parts[:-1]:
            self.lines[(rel, line.decode("cp437"))] += 1

    def token_counts(self):
        """token -> Counter(packet path -> copies a reader reaches)."""
        out = {}
        for rel, record in self.packets.items():
            for token in record.get("tokens", []):
                out.setdefault(token, Counter())[rel] += 1
        return out

    def hidden_tokens(self):
        out = {}
        for rel, record in self.packets.items():
            for token in record.get("hidden", []):
                out.setdefault(token, []).append(rel)
        return out


# Log lines that say a message may leave twice: a part of it the run could
# not take back out of the outbound, or a mark it could not be sure of.
TWICE = [re.compile(r"Unable to take back (\S+) from "),
         re.compile(r"Unable to mark (\S+) sent: .* may be sent twice")]
MERGED_TWICE = re.compile(r"Unable to take back the messages of (\S+) from ")
TAKEN_FROM = re.compile(r"Unable to take back .* from (\S+): ")


class Reported:
    """What the log of a system says may be there twice: the stored
    messages named (paths as in a snapshot, case ignored), whether the
    messages of a merged packet may be in two packets, and the files a
    failed write was left in (a packet may then hold bytes after its
    terminator until the next run mends it)."""

    def __init__(self, root):
        self.messages, self.merges, self.files = set(), False, set()
        try:
            with open(os.path.join(root, "pelto.log"), encoding="cp437") as f:
                lines = f.readlines()
        except OSError:
            return
        def rel(path):
            if os.path.isabs(path):
                path = os.path.relpath(path, root)
            return os.path.normpath(path).lower()
        for line in lines:
            m = TAKEN_FROM.search(line)
            if m:
                self.files.add(rel(m.group(1)))
            if MERGED_TWICE.search(line):
                self.merges = True
                continue
            for pattern in TWICE:
                m = pattern.search(line)
                if m:
                    self.messages.add(rel(m.group(1)))

    def message(self, rel):
        return rel.lower() in self.messages

    def left_in(self, rel):
        return rel.lower() in self.files


def same_files(a, b):
    """True when two snapshots hold the same files with the same bytes,
    the log and the scan's marker aside."""
    def kept(s):
        return {rel: digest for rel, digest in s.files.items() if rel.lower() not in IGNORED}
    return kept(a) == kept(b)


def run_checker(checker, root, what, paths):
    if not paths:
        return []
    r = subprocess.run([checker, what] + paths, cwd=root, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, check=False)
    if r.returncode != 0:
        raise RuntimeError("fault_check failed: " + r.stderr.decode(errors="replace"))
    return [json.loads(line) for line in r.stdout.decode().splitlines() if line.strip()]


def sent_variant(data):
    """The stored message with the sent bit set (attribute word at 186)."""
    if data is None or len(data) < 190:
        return None
    b = bytearray(data)
    b[186] |= 0x08
    return bytes(b)


class Verdict:
    """Problems fail the case; notes are printed with it."""

    def __init__(self):
        self.problems, self.notes = [], []
        self.all_done = True

    def fail(self, text):
        self.problems.append(text)

    def note(self, text):
        self.notes.append(text)


def fmt_counts(c):
    return ", ".join("%s x%d" % (k, v) if v != 1 else k for k, v in sorted(c.items())) or "nowhere"


def check_common(now, before, refs, v, leftovers_allowed, moving, reported=None):
    """Packets read whole, no flag or temporary file is left, no file
    appears that no fault-free run makes and none vanishes that every
    fault-free run keeps. `moving`: outbound files may be on their way
    (a route run stopped between a rename and the next), so only other
    files are held to the two lists. A packet the log (`reported`) names
    as holding a failed write it could not take back may hold bytes after
    its terminator: the next run must mend it."""
    for rel, rec in sorted(now.packets.items()):
        if "error" in rec:
            v.fail("%s: %s" % (rel, rec["error"]))
        elif not rec["whole"]:
            hidden = ", ".join(rec["hidden"]) or "no whole message"
            what = ("%s does not read as a packet" % rel if not rec["readable"] else
                    "%s has %d bytes after its terminator (holding %s)"
                    % (rel, rec["size"] - rec["reachable_end"], hidden))
            if leftovers_allowed and rec["readable"]:
                v.note(what + " (after SIGKILL; the next run must mend it)")
            elif reported is not None and reported.left_in(rel) and rec["readable"]:
                v.note(what + " (the log says a failed write stays in it; the next run must mend it)")
            else:
                v.fail(what)
    for text in now.broken_lines:
        v.fail(text)
    for rel in now.temps:
        (v.note if leftovers_allowed else v.fail)("temporary file left: " + rel)
    for rel in now.busy:
        (v.note if leftovers_allowed else v.fail)("busy flag left: " + rel)
    known = set(before.files)
    for ref in refs:
        known |= set(ref.files)
    for rel in sorted(set(now.files) - known):
        if rel.lower() in IGNORED or is_temp(rel) or is_busy(rel) or kind_of(rel) == "message":
            continue
        if moving and kind_of(rel) is not None:
            continue
        v.fail("unexpected file %s (%d bytes)" % (rel, now.sizes.get(rel, 0)))
    kept = set(before.files)
    for ref in refs:
        kept &= set(ref.files)
    for rel in sorted(kept - set(now.files)):
        if kind_of(rel) != "message" and not (moving and kind_of(rel) is not None):
            v.fail("file vanished: " + rel)


def message_lines(snapshot, names):
    """The flow-file and request lines that name one of `names`."""
    keys = [b.rsplit("/", 1)[-1].upper() for b in names]
    return Counter({k: n for k, n in snapshot.lines.items()
                    if any(key in k[1].upper() for key in keys)})


def compare(now_c, expect_c):
    """(missing, extra) Counters between what is and what should be."""
    return expect_c - now_c, now_c - expect_c


def check_mail(now, before, ref, scenario, v, dup_ok, final, reported=None):
    """Every message is either untouched, with nothing of it in the
    outbound, or done: marked sent (deleted for kill/sent), its copy where
    the fault-free run put it, reachable, once, and its flow-file and
    request lines there once. `dup_ok` after a SIGKILL: a message packed
    but not yet marked is packed again by the next run, which is the sound
    outcome of an abrupt end, so extra copies are noted, not failed. The
    same for a message the log (`reported`, a Reported) says may leave
    twice: a duplicate the run told of is no silent one."""
    now_t, before_t, ref_t = now.token_counts(), before.token_counts(), ref.token_counts()
    hidden = now.hidden_tokens()
    owned_lines = Counter()
    untouched = []
    for name in sorted(scenario.messages, key=lambda s: int(s.split(".")[0])):
        token, label, names = scenario.messages[name]
        rel = "netmail/" + name
        orig, done = before.messages.get(rel), ref.messages.get(rel)
        cur = now.messages.get(rel)
        if cur is not None and cur == orig:
            state = "untouched" if orig != done else "done"
        elif cur == done or (cur is not None and cur == sent_variant(orig)):
            state = "done"
        elif cur is None:
            state = "deleted"
        else:
            state = "changed"
        if state == "changed":
            v.fail("%s (%s) was rewritten into neither the original nor the marked message" % (rel, label))
        if state == "deleted" and done is not None:
            v.fail("%s (%s) was deleted, though it is no kill/sent message" % (rel, label))
            state = "done"
        if state == "deleted":
            state = "done"
        expect_t = (ref_t if state == "done" else before_t).get(token, Counter())
        now_c = now_t.get(token, Counter())
        ref_c = ref_t.get(token, Counter())
        missing, extra = compare(now_c, expect_t)
        where = " (it is in the unreachable tail of %s)" % ", ".join(hidden[token]) if token in hidden else ""
        told = reported is not None and reported.message(rel)
        if missing:
            if state == "done":
                v.fail("LOST %s: %s (%s) is marked done but no reader reaches its copy in %s%s"
                       % (token, rel, label, fmt_counts(missing), where))
            else:
                v.fail("%s: copy of untouched %s (%s) vanished from %s%s"
                       % (token, rel, label, fmt_counts(missing), where))
        if extra:
            wrong = Counter({p: n for p, n in extra.items() if p not in ref_c and p not in expect_t})
            if wrong:
                v.fail("%s: %s (%s) is in a packet the fault-free run does not put it in: %s"
                       % (token, rel, label, fmt_counts(wrong)))
            elif dup_ok or told:
                v.note("%s: %s (%s) %s, extra copy in %s (%s)"
                       % (token, rel, label, "packed but not marked" if state == "untouched" else "packed again",
                          fmt_counts(extra), "the log says it may leave twice" if told else "after SIGKILL"))
            elif state == "untouched":
                v.fail("%s: %s (%s) is in %s but not marked: the next run sends it again"
                       % (token, rel, label, fmt_counts(extra)))
            else:
                v.fail("DUPLICATE %s: %s (%s) has extra copies in %s" % (token, rel, label, fmt_counts(extra)))
        if names:
            now_l = message_lines(now, names)
            owned_lines += message_lines(before, names) + message_lines(ref, names) + now_l
            expect_l = message_lines(ref if state == "done" else before, names)
            missing, extra = compare(now_l, expect_l)
            for (path, line), n in sorted(missing.items()):
                v.fail("LOST line %r of %s (%s): %s is %s but the line is missing from %s"
                       % (line, rel, label, rel, "done" if state == "done" else "untouched", path))
            for (path, line), n in sorted(extra.items()):
                (v.note if dup_ok or told else v.fail)("line %r of %s (%s) %d more time(s) in %s than %s"
                                               % (line, rel, label, n, path,
                                                  "the fault-free run writes" if state == "done"
                                                  else "an untouched message should leave"))
        if state != "done" and orig != done:
            untouched.append(rel)
    # Lines no message owns (none in these systems) must stay as they were.
    others = Counter({k: n for k, n in now.lines.items() if k not in owned_lines})
    expect_o = Counter({k: n for k, n in (ref if final else before).lines.items() if k not in owned_lines})
    if others != expect_o:
        v.fail("flow or request lines no message accounts for: %s" % fmt_counts(others - expect_o))
    if untouched:
        v.all_done = False
        if final:
            v.fail("still not done after the fault-free run: " + ", ".join(untouched))


def check_route(now, before, refs, runs, v, dup_ok, final, reported=None):
    """The route file moves packets and flow-file lines around: every
    message is in exactly one reachable place, and every line is on a flow
    file at least as often as before and at most as often as the runs so
    far can have added it. When everything was done (or after the
    fault-free run) each message is where the fault-free run puts it.
    Duplicates are noted, not failed, after a SIGKILL (`dup_ok`) or when
    the log tells of a merge it could not take back."""
    dup_ok = dup_ok or (reported is not None and reported.merges)
    ref1, ref2 = refs
    now_t, before_t, ref_t = now.token_counts(), before.token_counts(), ref1.token_counts()
    hidden = now.hidden_tokens()
    placed = True
    for token in sorted(set(before_t) | set(now_t)):
        total, want = sum(now_t.get(token, Counter()).values()), sum(before_t.get(token, Counter()).values())
        where = " (it is in the unreachable tail of %s)" % ", ".join(hidden[token]) if token in hidden else ""
        if total < want:
            v.fail("LOST %s: no reader reaches it any more (was in %s)%s"
                   % (token, fmt_counts(before_t.get(token, Counter())), where))
        elif total > want:
            (v.note if dup_ok else v.fail)("DUPLICATE %s: %s (was %s)" % (token, fmt_counts(now_t[token]),
                                                                          fmt_counts(before_t[token])))
        got = +now_t.get(token, Counter())
        if set(got) != set(ref_t.get(token, Counter())):
            placed = False
            if final and got:
                v.fail("%s is in %s, the fault-free run puts it in %s"
                       % (token, fmt_counts(got), fmt_counts(ref_t.get(token, Counter()))))
    # Lines by text over all flow files (a line moves between files), and
    # by file once all is done.
    def by_text(s):
        c = Counter()
        for (path, line), n in s.lines.items():
            c[line] += n
        return c
    b, r1, r2, n = by_text(before), by_text(ref1), by_text(ref2), by_text(now)
    for line in sorted(set(b) | set(r1) | set(n)):
        # A line each run adds (FILE-ATTACH) may be there once per run.
        growth = r2[line] - r1[line]
        high = b[line] + runs * growth if growth > 0 else max(b[line], r1[line], r2[line])
        low = b[line] if not final else r1[line]
        if n[line] < low:
            v.fail("LOST line %r: %d on all flow files and request lists, %d %s"
                   % (line, n[line], low, "before the run" if not final else "after a fault-free run"))
        elif n[line] > high and not dup_ok:
            v.fail("line %r: %d times on flow files and request lists, at most %d expected"
                   % (line, n[line], high))
    if final or placed:
        for key in set(ref1.lines) | set(now.lines):
            if now.lines[key] < ref1.lines[key]:
                placed = False
                if final:
                    v.fail("line %r is %d times in %s, the fault-free run leaves it %d times"
                           % (key[1], now.lines[key], key[0], ref1.lines[key]))
    if not placed:
        v.all_done = False


def check_replace(now, before, ref, targets, v, final):
    """Each replaced file is the old one or the new one, whole."""
    for rel in targets:
        cur = now.files.get(rel)
        old, new = before.files.get(rel), ref.files.get(rel)
        if cur == new:
            continue
        v.all_done = False
        if final:
            v.fail("%s is not the new file after the fault-free run" % rel)
        elif cur != old:
            v.fail("%s is neither the old nor the new file (%s)"
                   % (rel, "missing" if cur is None else "%d bytes" % now.sizes[rel]))
    # Files the run changes that are left partly old, partly new.
    changing = [t for t in targets if before.files.get(t) != ref.files.get(t)]
    states = ["new" if now.files.get(t) == ref.files.get(t) else "old" for t in changing]
    if len(set(states)) > 1:
        v.note("a mix of old and new files: " + ", ".join("%s %s" % p for p in zip(changing, states)))
