# Sourced by tools/demo.sh: the matrix mail area from examples/netmail.txt,
# the files its attaches and the route file send, and the point directory of
# 2:250/200 (its point 5 gets mail of its own there).
mkdir -p "$demo/outbound/00FA00C8.PNT"
for f in NODEDIFF.A50 NEWS.TXT INFO.TXT RULES.TXT TRANSIT.ZIP BIGFILE.ZIP 0000FFFF.MO0 FILES.BBS; do
    printf 'Sample file %s of the Pelto demo system.\r\n' "$f" > "$demo/files/$f"
done
"$build/mkmsg" examples/netmail.txt "$demo/netmail"
