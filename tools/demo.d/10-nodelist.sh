# Sourced by tools/demo.sh: the Version 7 nodelists of both domains, compiled
# by plv7 from the text nodelists in examples/nodelist (base names as in
# examples/pelto.conf). plnode builds the net indexes from them later.
"$build/plv7" examples/nodelist/NODELIST.350 examples/nodelist/POINTS.TXT "$demo/nodelist/NODEX"
"$build/plv7" examples/nodelist/OTHERNET.350 "$demo/nodelist/OTHERNET"
