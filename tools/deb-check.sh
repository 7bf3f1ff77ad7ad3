#!/bin/sh
# deb-check.sh: the Debian package from `make deb` to `dpkg -P`, as root on a
# scratch Debian machine (CI). Builds the package and runs lintian on it,
# installs it, checks the programs, manual pages and systemd units, lays out
# a sample system under /var/spool/ftn as the README describes and runs the
# installed `pelto pack` and `pelto list` as ftn, rotates the log, then
# purges the package and checks that nothing it installed or made is left.
# BUILD (default build) is the build directory of `make deb`.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
build=${BUILD:-build}
spool=/var/spool/ftn
marker=$spool/.pelto-deb-check

fail() {
    echo "deb-check: $*" >&2
    exit 1
}
step() { echo "== $*"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
as_ftn() { (cd /etc/pelto && runuser -u ftn -- "$@"); }

[ "$(id -u)" = 0 ] || fail "run as root: it installs and purges the package"
# A sysop's real spool is never touched: the sample system goes only where
# nothing waits, or where an earlier run of this check left its own.
for d in $spool/outb $spool/netmail; do
    if [ -d "$d" ] && [ -n "$(ls -A "$d")" ] && [ ! -e "$marker" ]; then
        fail "$d is not empty; this check writes a sample system there and is meant for a scratch machine"
    fi
done

sh tools/ensure-packages.sh required lintian man-db systemd python3 logrotate util-linux adduser
make deb BUILD="$build"
deb=$(sh tools/build-deb.sh --path "$build")
version=$(dpkg-deb -f "$deb" Version)
# The sample's netmail is written by mkmsg, the helper the package build
# made beside the programs (it is not installed).
mkmsg="$build/deb/pelto-$version/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/mkmsg"
case $mkmsg in /*) ;; *) mkmsg="$top/$mkmsg" ;; esac
[ -x "$mkmsg" ] || fail "no $mkmsg after make deb"

step "lintian $deb"
lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"

if dpkg -s pelto >/dev/null 2>&1; then
    step "purging the pelto installed before"
    dpkg -P pelto
fi

step "dpkg -i"
dpkg -i "$deb"
[ -d /etc/pelto ] || fail "postinst made no /etc/pelto"
pelto --version | grep -qF "$version" || fail "pelto --version does not name $version: $(pelto --version)"
for p in pelto plconfig plnode plv7 mkconfig; do
    [ "$(command -v $p)" = /usr/bin/$p ] || fail "$p is not /usr/bin/$p"
    [ "$(man -w $p)" = /usr/share/man/man1/$p.1.gz ] || fail "man -w $p: $(man -w $p 2>&1)"
done

step "systemd-analyze verify"
unitdir=$(dirname "$(dpkg -L pelto | grep '/systemd/system/pelto-pack.service$')")
out=$(systemd-analyze verify "$unitdir/pelto-pack.service" "$unitdir/pelto-pack.timer" \
    "$unitdir/pelto-pack.path" 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"

step "sample system under $spool"
created_user=
if ! getent passwd ftn >/dev/null; then
    # binkd's package makes this user; without binkd the check makes it.
    adduser --quiet --system --group --home $spool --no-create-home ftn
    created_user=1
fi
install -d -o ftn -g ftn $spool
touch $marker
install -d -o ftn -g ftn $spool/outb $spool/inb $spool/netmail $spool/files /var/lib/ftn \
    /var/lib/ftn/nodelist
# What LogsDirectory= of the service makes before its first run.
install -d -o ftn -g ftn -m 0755 /var/log/pelto
cp /usr/share/doc/pelto/examples/pelto-debian.conf /etc/pelto/pelto.conf
sed -i 's|^system = .*|system = 2:250/100@fidonet|' /etc/pelto/pelto.conf
mkconfig /etc/pelto/pelto.conf /etc/pelto/pelto.cfg
install -o ftn -g ftn -m 0644 examples/nodelist/NODELIST.350 /var/lib/ftn/nodelist/
as_ftn plv7 /var/lib/ftn/nodelist/NODELIST.350 /var/lib/ftn/nodelist/NODEX >/dev/null
as_ftn plnode >/dev/null
printf 'The news of the week.\r\n' >$spool/files/NEWS.TXT
chown ftn:ftn $spool/files/NEWS.TXT
cat >$spool/netmail.txt <<'END'
message 1.MSG
from    Debian Sysop
to      Hanna Berg
subject Crash mail to the hub
orig    2:250/100
dest    2:250/1
date    16 Dec 26  09:00:00
attr    private crash local
|Hello Hanna.

message 2.MSG
from    Debian Sysop
to      Jens Kruse
subject /var/spool/ftn/files/NEWS.TXT
orig    2:250/100
dest    2:250/200
date    16 Dec 26  09:01:00
attr    private file local
|The news, as a file.
END
# ftn may not reach the build tree (a clone in a private temporary
# directory): it runs a copy from a directory of its own.
mkdir -m 755 "$scratch/bin"
cp "$mkmsg" "$scratch/bin/mkmsg"
chmod 755 "$scratch" "$scratch/bin/mkmsg"
runuser -u ftn -- "$scratch/bin/mkmsg" $spool/netmail.txt $spool/netmail >/dev/null
rm $spool/netmail.txt
ls -A /etc/pelto >"$scratch/etc-before"

step "pelto pack as ftn"
as_ftn pelto pack || fail "pelto pack ended with exit code $?"
for f in 00FA0001.CUT 00FA00C8.OUT 00FA00C8.FLO; do
    [ -f $spool/outb/$f ] || fail "pelto pack made no $spool/outb/$f"
    [ "$(stat -c %U $spool/outb/$f)" = ftn ] || fail "$spool/outb/$f is not owned by ftn"
done
grep -q "Packed message for 2:250/1" /var/log/pelto/pelto.log || fail "no packed message in the log"
ls -A /etc/pelto | cmp -s - "$scratch/etc-before" || fail "pelto pack wrote into /etc/pelto"

step "pelto list --json | python3 -m json.tool"
as_ftn pelto list --json | python3 -m json.tool >/dev/null || fail "pelto list --json is no JSON document"
as_ftn pelto list --json | python3 -c '
import json, sys
entries = json.load(sys.stdin)
seen = {(e["address"], e["kind"], e["flavour"], e["board"]) for e in entries}
want = {("2:250/1@fidonet", "mail", "crash", "Alster Hub"),
        ("2:250/200@fidonet", "mail", "normal", "Harbour Bbs"),
        ("2:250/200@fidonet", "files", "normal", "Harbour Bbs")}
sys.exit(0 if seen == want else "pelto list: %r" % sorted(seen))
' || fail "pelto list does not show the outbound"
as_ftn pelto list

step "logrotate"
logrotate -f -s "$scratch/logrotate.state" /etc/logrotate.d/pelto
[ -f /var/log/pelto/pelto.log.1 ] && [ ! -e /var/log/pelto/pelto.log ] || fail "the log was not rotated"
as_ftn pelto schedule >/dev/null
[ -s /var/log/pelto/pelto.log ] || fail "no new log after the rotation"

step "systemctl enable pelto-pack.timer pelto-pack.path"
systemctl enable pelto-pack.timer pelto-pack.path

step "dpkg -P"
dpkg -L pelto | grep -v '^/\.$' >"$scratch/files"
# The sysop's own files in /etc/pelto stay on purge; this sysop removes them.
rm -f /etc/pelto/pelto.conf /etc/pelto/pelto.cfg
dpkg -P pelto
left=
while read -r p; do
    if { [ -e "$p" ] || [ -L "$p" ]; } && ! dpkg -S "$p" >/dev/null 2>&1; then left="$left $p"; fi
done <"$scratch/files"
for p in /etc/pelto /var/log/pelto /etc/systemd/system/timers.target.wants/pelto-pack.timer \
    /etc/systemd/system/paths.target.wants/pelto-pack.path \
    /var/lib/systemd/deb-systemd-helper-enabled/pelto-pack.timer.dsh-also \
    /var/lib/systemd/deb-systemd-helper-enabled/pelto-pack.path.dsh-also; do
    if [ -e "$p" ] || [ -L "$p" ]; then left="$left $p"; fi
done
[ -z "$left" ] || fail "left after dpkg -P:$left"

step "removing the sample system"
rm -rf $spool/netmail $spool/files /var/lib/ftn/nodelist
find $spool/outb -mindepth 1 -delete
rmdir --ignore-fail-on-non-empty /var/lib/ftn
rm -f $marker
if [ -n "$created_user" ]; then deluser --quiet ftn; fi
echo "deb-check: $deb passed"
