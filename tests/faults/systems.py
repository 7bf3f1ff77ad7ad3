"""The small FidoNet systems the fault suite runs the programs over.

Each scenario is laid out once as a template directory: configuration,
matrix area, outbound, nodelists, route file. Every case copies the
template, runs one program in the copy and compares what it left with a
fault-free run of the same template (the reference). Messages are written
by build/mkmsg, configurations by build/mkconfig and nodelists by
build/plv7 from text made here, so a template is the same bytes every time.
"""

import os
import shutil
import subprocess

# The system: 2:250/100 with point 2:250/100.1, 1:105/42 and 21:1/100 in
# OtherNet. Net 251 is forwarded to, net 250 forwarded from.
CONFIG = """\
matrix    = netmail
nodelist  = nodelist
log       = pelto.log
operator  = Fault Sysop
adept     = {adept}
adept_outbound = {adept_outbound}
sort      = N
domain = outbound fidonet  NODEX    2
domain = othernet othernet OTHERNET 21
system = 2:250/100@fidonet
system = 2:250/100.1@fidonet
system = 1:105/42@fidonet
system = 21:1/100@othernet
netmail_to   = 2:251/*
netmail_from = 2:250/*
files_to     = 2:250/200
files_from   = 2:250/*
"""

# mkconfig's case: the same system with one more address and another
# operator, so that the old and the new file differ.
CONFIG_CHANGE = ("operator  = Fault Sysop", "operator  = Another Sysop\nsystem = 2:250/101@fidonet")

# One message of each kind the packer tells apart: (label, orig, dest,
# attributes, kludges, subject). Subjects "attach", "request" and
# "arcmail" become file names unique to the message, so that its flow-file
# and request lines can be told from those of any other message.
KINDS = [
    ("plain", "2:250/100", "2:250/1", "local", [], None),
    ("plain", "2:250/100", "2:250/200", "private local", [], None),
    ("plain", "2:250/100", "2:251/1", "local", [], None),
    ("plain", "2:250/100", "2:251/5", "local", [], None),
    ("plain", "2:250/100", "2:252/1", "local", [], None),
    ("crash", "2:250/100", "2:250/1", "crash local", [], None),
    ("crash", "2:250/100", "2:250/200", "crash local", [], None),
    ("hold", "2:250/100", "2:250/200", "hold local", [], None),
    ("direct", "2:250/100", "2:251/5", "local", ["FLAGS DIR"], None),
    ("kill-sent", "2:250/100", "2:250/1", "crash kill-sent local", [], None),
    ("kill-sent", "2:250/100", "2:251/1", "kill-sent local", [], None),
    ("attach", "2:250/100", "2:250/200", "file local", [], "attach"),
    ("attach", "2:250/100", "2:251/1", "file local", [], "attach"),
    ("attach-kfs", "2:250/100", "2:250/200", "crash file local", ["FLAGS KFS"], "attach"),
    ("attach-tfs-kill-sent", "2:250/100", "2:251/5", "file kill-sent local", ["FLAGS TFS"], "attach"),
    ("request", "2:250/100", "2:250/1", "file-request local", [], "request"),
    ("point", "2:250/100.1", "2:250/200.5", "local", ["FMPT 1", "TOPT 5"], None),
    ("point-of-node", "2:250/100", "2:251/5.3", "local", ["TOPT 3"], None),
    ("zone-1", "2:250/100", "1:105/1", "local", ["INTL 1:105/1 2:250/100"], None),
    ("othernet", "21:1/100", "21:1/1", "local", [], None),
    ("othernet-hold", "21:1/100", "21:1/200", "hold local", ["MSGTO: 21:1/200@OtherNet"], None),
    ("in-transit", "1:105/7", "2:251/5", "private crash in-transit", ["INTL 2:251/5 1:105/7"], None),
    ("ignore", "2:250/100", "2:252/1", "orphan local", [], None),
    ("arcmail", "2:250/100", "2:280/1", "crash file local", [], "arcmail"),
    ("sent", "2:250/100", "2:250/1", "sent local", [], None),
    ("locked", "2:250/100", "2:250/200", "local", ["FLAGS LOK"], None),
]

# Flavour-changing, routing, attaching and polling over the outbound the
# packer left; GLOBAL only, so the result does not depend on the clock.
ROUTE = """\
GLOBAL
CHANGE Direct Normal 2:*
POLL Crash 2:250/201 2:250/1
FILE-ATTACH Hold files/SCHEDULE.TXT 2:252/1 2:250/200
ROUTE-VIA Crash 2:250/1 2:251/*
ROUTE-FILES Normal 2:250/1 2:251/*
ROUTE-VIA Hold 2:250/200 2:252/*
CHANGE Hold Crash 2:250/200 21:*@othernet
"""


def unique_name(label, n):
    """The file names a message of that kind names in its subject."""
    if label.startswith("attach"):
        return ["files/A%04d.ZIP" % n]
    if label == "request":
        return ["R%04d.LST" % n, "R%04d.ZIP" % n]
    if label == "arcmail":
        return ["files/%08X.MO0" % (0x10000 + n)]
    return []


def netmail_description(first, count, prefix):
    """mkmsg text for `count` messages numbered from `first`, cycling
    through KINDS; every body carries "Token PREFIXnnnn". Returns the text
    and {file name: (token, label, unique names)}."""
    out, index = [], {}
    for n in range(first, first + count):
        label, orig, dest, attr, kludges, subject = KINDS[(n - first) % len(KINDS)]
        token = "%s%04d" % (prefix, n)
        names = unique_name(label, n)
        if label == "arcmail":
            sender = "ArcMail"
        else:
            sender = "Fault Sysop"
        msgid_orig = orig + ("@othernet" if orig.startswith("21:") else "")
        lines = [
            "message %d.MSG" % n,
            "from    %s" % sender,
            "to      Test Receiver",
            "subject %s" % (" ".join(names) if names else "Message %s (%s)" % (token, label)),
            "orig    %s" % orig,
            "dest    %s" % dest,
            "date    16 Dec 95  %02d:%02d:%02d" % (n // 3600 % 24, n // 60 % 60, n % 60),
            "attr    %s" % attr,
            "^MSGID: %s %08x" % (msgid_orig, 0x5000000 + n),
        ]
        lines += ["^" + k for k in kludges]
        lines += ["|A %s message of the fault suite." % label, "|Token " + token, ""]
        out.append("\n".join(lines))
        index["%d.MSG" % n] = (token, label, names)
    return "\n".join(out), index


def run(argv, cwd, what):
    r = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("%s failed (exit code %d): %s\n%s" %
                           (what, r.returncode, " ".join(argv), r.stdout.decode(errors="replace")))
    return r.stdout


def nodelist_text(version):
    """A Version 7 source nodelist of zone 2 with some hundred nodes;
    version 2 renames some systems and adds a net, so that compiled files
    of the two versions differ throughout."""
    lines = [";A Fault suite nodelist, version %d" % version,
             "Zone,2,Fault_Zone,Europe,Zone_Coordinator,-Unpublished-,9600,CM"]
    nets = [250, 251, 252, 280] + ([290] if version == 2 else [])
    for net in nets:
        lines.append("Host,%d,Net_%d_Host,City_%d,Host_Sysop,-Unpublished-,9600,CM" % (net, net, net))
        for node in range(1, 70):
            name = "Node_%d_%d%s" % (net, node, "_New" if version == 2 and node % 3 == 0 else "")
            keyword = "Hub" if node % 20 == 1 else ""
            lines.append("%s,%d,%s,Town_%d,Sysop_%d,-Unpublished-,9600,CM,XA"
                         % (keyword, node, name, node, node))
        if net == 250:
            lines.append(",100,Fault_System,Hamburg,Fault_Sysop,-Unpublished-,9600,CM")
            lines.append(",200,Point_Boss,Hamburg,Boss_Sysop,-Unpublished-,9600,CM")
            lines.append(",201,Poll_Target,Hamburg,Poll_Sysop,-Unpublished-,9600,CM")
    return "\r\n".join(lines) + "\r\n"


OTHERNET_TEXT = (";A OtherNet nodelist of the fault suite\r\n"
                 "Zone,21,OtherNet_Zone,Anywhere,Other_Coordinator,-Unpublished-,9600,CM\r\n"
                 "Host,1,OtherNet_First_Net,Anywhere,Other_Host,-Unpublished-,9600,CM\r\n"
                 ",1,Other_Hub,Anywhere,Olga_Other,-Unpublished-,9600,CM\r\n"
                 ",100,Fault_OtherNet,Hamburg,Fault_Sysop,-Unpublished-,9600,CM\r\n"
                 ",200,Other_Two,Anywhere,Oscar_Other,-Unpublished-,9600,CM\r\n")


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("cp437") if isinstance(text, str) else text)


def base_system(d, tools, adept=False):
    """Configuration, directories, nodelists and the files attaches name."""
    for sub in ("netmail", "nodelist", "outbound", "outbound.001", "othernet.015",
                "outbound/00FA00C8.PNT", "files", "src", "adept"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    write(os.path.join(d, "src/pelto.conf"),
          CONFIG.format(adept="yes" if adept else "no", adept_outbound="adept" if adept else '""'))
    run([tools["mkconfig"], "src/pelto.conf", "pelto.cfg"], d, "mkconfig")
    write(os.path.join(d, "src/NODELIST.001"), nodelist_text(1))
    write(os.path.join(d, "src/NODELIST.002"), nodelist_text(2))
    write(os.path.join(d, "src/OTHERNET.001"), OTHERNET_TEXT)
    run([tools["plv7"], "src/NODELIST.001", "nodelist/NODEX"], d, "plv7")
    run([tools["plv7"], "src/OTHERNET.001", "nodelist/OTHERNET"], d, "plv7")
    write(os.path.join(d, "files/SCHEDULE.TXT"), "Sent by the route file.\r\n")
    write(os.path.join(d, "route.cfg"), ROUTE)


def add_messages(d, tools, first, count, prefix):
    text, index = netmail_description(first, count, prefix)
    write(os.path.join(d, "src/netmail-%s.txt" % prefix), text)
    for _token, _label, names in index.values():
        for name in names:
            if name.startswith("files/"):
                write(os.path.join(d, name), "Attached file %s.\r\n" % name)
    run([tools["mkmsg"], "src/netmail-%s.txt" % prefix, "netmail"], d, "mkmsg")
    return index


class Scenario:
    """One program over one template. `kind` chooses the checks:
    "mail" (the packer), "route" (the route file) or "replace" (programs
    that replace whole files; `targets` are the files they replace)."""

    def __init__(self, name, kind, argv, messages=None, targets=None):
        self.name, self.kind, self.argv = name, kind, argv
        self.messages = messages or {}
        self.targets = targets or []


def lay_out(name, d, tools, size):
    """Writes the template of scenario `name` into the empty directory `d`;
    `size` is the number of new messages for the packer. Returns the
    Scenario; its argv names the programs by their key in `tools`."""
    if name in ("matrix", "adept"):
        adept = name == "adept"
        base_system(d, tools, adept)
        # Mail packed by an earlier run, so that packets are appended to
        # as well as created; those messages now carry the sent bit.
        earlier = add_messages(d, tools, 1, len(KINDS), "P")
        run([tools["pelto"], "matrix", "/ignore"], d, "pelto matrix (earlier mail)")
        index = add_messages(d, tools, 1001, size, "T")
        index.update(earlier)
        os.remove(os.path.join(d, "pelto.log"))
        return Scenario(name, "mail", ["pelto", "matrix", "/ignore"], messages=index)
    if name == "schedule":
        base_system(d, tools)
        add_messages(d, tools, 1, size, "T")
        run([tools["pelto"], "matrix", "/ignore"], d, "pelto matrix (the outbound to route)")
        shutil.rmtree(os.path.join(d, "netmail"))
        os.makedirs(os.path.join(d, "netmail"))
        os.remove(os.path.join(d, "pelto.log"))
        return Scenario(name, "route", ["pelto", "schedule"])
    if name == "plv7":
        base_system(d, tools)
        return Scenario(name, "replace", ["plv7", "src/NODELIST.002", "nodelist/NODEX"],
                        targets=["nodelist/NODEX.dat", "nodelist/NODEX.NDX"])
    if name == "plnode":
        base_system(d, tools)
        run([tools["plnode"], "/f"], d, "plnode")
        # A new nodelist arrives: the indexes are now older than the data.
        run([tools["plv7"], "src/NODELIST.002", "nodelist/NODEX"], d, "plv7")
        return Scenario(name, "replace", ["plnode", "/f"],
                        targets=["nodelist/NODEX.plt", "nodelist/OTHERNET.plt"])
    if name == "mkconfig":
        base_system(d, tools)
        with open(os.path.join(d, "src/pelto.conf"), encoding="cp437") as f:
            text = f.read()
        write(os.path.join(d, "src/new.conf"), text.replace(*CONFIG_CHANGE))
        return Scenario(name, "replace", ["mkconfig", "src/new.conf", "pelto.cfg"],
                        targets=["pelto.cfg"])
    raise ValueError("unknown scenario " + name)


SCENARIOS = ["matrix", "adept", "schedule", "plv7", "plnode", "mkconfig"]
