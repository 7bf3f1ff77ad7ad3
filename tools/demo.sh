#!/bin/sh
# Lays out the sample FidoNet system fresh under BUILD/demo from the text
# sources in examples/, runs the batch programs on it, and ends with the
# command that opens the interactive manager there.
set -e
build=${1:-build}
top=$(pwd)
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/netmail" "$demo/nodelist" "$demo/outbound" "$demo/outbound.001" \
         "$demo/othernet.015" "$demo/files"
"$build/mkconfig" examples/pelto.conf "$demo/pelto.cfg"
[ -f examples/route.cfg ] && cp examples/route.cfg "$demo/route.cfg"
for step in tools/demo.d/*.sh; do
    [ -f "$step" ] && . "$step"
done
cd "$demo"
echo "== The sample system is in $demo"
echo "== plnode"
"$top/$build/plnode" || echo "(plnode ended with exit code $?)"
echo "== pelto pack"
"$top/$build/pelto" pack || echo "(pelto ended with exit code $?)"
echo "== pelto schedule"
"$top/$build/pelto" schedule || echo "(pelto ended with exit code $?)"
echo "== pelto.log"
cat pelto.log 2>/dev/null || true
echo
echo "== The interactive outbound manager on the sample system (Esc leaves it):"
echo
echo "    cd $build/demo && ../pelto"
