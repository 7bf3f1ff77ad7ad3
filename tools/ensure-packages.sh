#!/bin/sh
# ensure-packages.sh required|optional PACKAGE...
# Installs the Debian packages that are missing when run as root; otherwise
# names them. Missing required packages stop the build; missing optional
# ones (the real mailer and tosser the peer tests use) only make those
# tests report themselves as skipped.
kind=$1
shift
missing=""
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q $missing >/dev/null 2>&1 ||
        { apt-get update -q >/dev/null 2>&1 && apt-get install -y -q $missing >/dev/null 2>&1; } ||
        echo "Could not install:$missing"
    exit 0
fi
if [ "$kind" = required ]; then
    echo "Missing Debian packages:$missing"
    echo "Install them with: sudo apt-get install$missing"
    exit 1
fi
echo "Optional Debian packages missing (their tests will be skipped):$missing"
echo "Install them with: sudo apt-get install$missing"
exit 0
