#!/bin/sh
# The headline job next to sqlite3, in one paired run: load a map, keep two
# alliances, sort by rating, print. Each side runs RUNS times in turns; the
# medians of wall time and the peak memory are printed with the ratio.
#   bench/peers.sh [BUILD_DIR] [PLAYERS]
set -e
BUILD=${1:-build/release}
PLAYERS=${2:-1000000}
RUNS=${RUNS:-5}
CLI=$BUILD/src/cli/kestrix-cli
WORK=${TMPDIR:-/tmp}/kestrix-peers
mkdir -p "$WORK"
MAP=$WORK/map-$PLAYERS.csv
[ -s "$MAP" ] || "$BUILD/tools/kestrix-mapgen" --players "$PLAYERS" --seed 1 -o "$MAP"

# Two alliances of the map: those of the first two players that have one.
ALLIANCES=$(cut -d';' -f5 "$MAP" | grep -a -m2 '^\[')
A=$(echo "$ALLIANCES" | sed -n 1p)
B=$(echo "$ALLIANCES" | sed -n 2p)
# The map is in Windows-1251; the command line is UTF-8.
TEXT=$(printf '%s%s' "$A" "$B" | iconv -f WINDOWS-1251 -t UTF-8)
# sqlite3 keeps the bytes as they are: the names are given as hex bytes.
hexof() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
cat > "$WORK/peer.sql" <<SQL
CREATE TABLE map(id, name, infos, cells, alliance, age, rating INTEGER, combat REAL);
.separator ";"
.import $MAP map
.mode tabs
SELECT name, cells, alliance, rating, combat FROM map
 WHERE CAST(alliance AS BLOB) IN (X'$(hexof "$A")', X'$(hexof "$B")') ORDER BY rating DESC;
SQL

# Whole-process wall time (s) and peak memory (KiB) of one run.
measure() {
    /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" > "$WORK/out" 2>/dev/null
    cat "$WORK/time"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: > "$WORK/kx"; : > "$WORK/sq"
i=0
while [ $i -lt "$RUNS" ]; do
    measure "$CLI" list "$MAP" --text "$TEXT" >> "$WORK/kx"
    measure sqlite3 :memory: ".read $WORK/peer.sql" >> "$WORK/sq"
    i=$((i + 1))
done
KX_T=$(cut -d' ' -f1 "$WORK/kx" | median); KX_M=$(cut -d' ' -f2 "$WORK/kx" | median)
SQ_T=$(cut -d' ' -f1 "$WORK/sq" | median); SQ_M=$(cut -d' ' -f2 "$WORK/sq" | median)
echo "list MAP.csv --text \"[..][..]\", $PLAYERS players, median of $RUNS runs"
echo "  kestrix-cli: $KX_T s, $((KX_M / 1024)) MiB peak"
echo "  sqlite3:     $SQ_T s, $((SQ_M / 1024)) MiB peak"
awk -v k="$KX_T" -v s="$SQ_T" 'BEGIN { if (k > 0) printf "  kestrix-cli is %.1fx as fast as sqlite3\n", s / k }'
