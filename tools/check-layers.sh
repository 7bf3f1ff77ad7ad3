#!/bin/sh
# Checks that the folders form layers: a file may include headers of its own
# folder and of folders below it, never of one beside or above it, and each
# library links only libraries below it. With that order the include graph
# of the folders cannot have a cycle. Only platform/ may include POSIX or
# ncurses headers. Prints every offence and exits 1 when there is one.
#   usage: check-layers.sh [source-dir]
cd "${1:-$(dirname "$0")/..}" || exit 2

# Folders from the bottom up; folders of one rank may not include each other.
LAYERS='platform:0 tui:1 common:2 netmail:3 outbound:4 packer:5 route:5 nodelist:5
interactive:6 config_editor:6 manager:7'

files=
for entry in $LAYERS; do
    dir=${entry%%:*}
    for f in "$dir"/*.cpp "$dir"/*.h "$dir"/CMakeLists.txt; do
        [ -f "$f" ] && files="$files $f"
    done
done

# shellcheck disable=SC2086
awk -v layers="$LAYERS" '
BEGIN {
    n = split(layers, list, /[ \n]+/)
    for (i = 1; i <= n; i++) { split(list[i], kv, ":"); rank[kv[1]] = kv[2] }
    bad = 0
}
FNR == 1 { dir = FILENAME; sub(/\/.*/, "", dir) }
# Quoted includes of the form "folder/file.h".
/^[ \t]*#[ \t]*include[ \t]*"[a-z_]+\// {
    target = $0; sub(/^[^"]*"/, "", target); sub(/\/.*/, "", target)
    if (target != dir && (!(target in rank) || rank[target] >= rank[dir])) {
        printf "layer violation: %s:%d includes %s/ (%s may include only folders below it)\n", FILENAME, FNR, target, dir
        bad = 1
    }
}
/^[ \t]*#[ \t]*include[ \t]*<(unistd|dirent|fcntl|termios|poll|signal|n?curses[a-z]*|sys\/[a-z_]+)\.h>/ {
    if (dir != "platform") {
        printf "layer violation: %s:%d: operating-system headers are for platform/ only\n", FILENAME, FNR
        bad = 1
    }
}
# Libraries: pelto_module(pl_NAME dir deps...).
/^pelto_module\(/ {
    line = $0; sub(/^pelto_module\(/, "", line); sub(/\).*/, "", line)
    m = split(line, words, /[ \t]+/)
    for (i = 3; i <= m; i++) {
        target = words[i]; sub(/^pl_/, "", target)
        if (!(target in rank) || rank[target] >= rank[dir]) {
            printf "layer violation: %s links %s (%s may link only libraries below it)\n", FILENAME, words[i], dir
            bad = 1
        }
    }
}
END {
    if (!bad) print "layers: no include or link points sideways or up"
    exit bad
}' $files
