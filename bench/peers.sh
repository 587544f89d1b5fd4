#!/bin/sh
# kestrix-cli's everyday jobs, each measured as whole processes in paired
# runs (ours and the peer in turns), against the goals we hold them to:
#   1. a 50,000-player map: load, keep two alliances, sort by rating, print,
#      next to sqlite3 doing the same (.import, SELECT ... ORDER BY);
#   2. the same with a million players;
#   3. that million read from our own document (.kxd) next to the CSV;
#   4. start-up: `list` of a one-line map, next to a bare Qt Core program;
#   5. `diff` of a million-player map and its next day;
#   6. `map` (the land picture) of a million-player map;
#   7. `history add` of a million players: the first day into an empty
#      history (a whole snapshot), then the next day (its changes), and of
#      50,000 players; each run starts from the same history file;
#   8. `history player` over a year of a million players: printed with its
#      goal, measured only with YEAR=1 (recording 365 days takes hours).
# Each row gives medians of RUNS runs (at least 5): wall and CPU seconds,
# peak memory, and for paired rows the median of the per-pair ratios.
# ONLY, when set, names the rows to measure (the others print "skipped"):
# any of list50k list kxd startup diff map history.
#   [ONLY="list kxd"] bench/peers.sh [BUILD_DIR] [PLAYERS]
set -e
BUILD=${1:-build/release}
PLAYERS=${2:-1000000}
RUNS=${RUNS:-5}
[ "$RUNS" -ge 5 ] || RUNS=5
CLI=$(cd "$(dirname "$BUILD/src/cli/kestrix-cli")" && pwd)/kestrix-cli
WORK=${TMPDIR:-/tmp}/kestrix-peers
mkdir -p "$WORK"
export KESTRIX_HISTORY="$WORK/history.sqlite"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$WORK}"

mapOf() { # players seed -> path
    f=$WORK/map-$1-$2.csv
    [ -s "$f" ] || "$BUILD/tools/kestrix-mapgen" --players "$1" --seed "$2" -o "$f"
    echo "$f"
}
SMALL=$(mapOf 50000 1)
BIG=$(mapOf "$PLAYERS" 1)
# The next day of the big map: ratings move, one player in a hundred leaves.
NEXT=$WORK/next-$PLAYERS.csv
[ -s "$NEXT" ] || awk -F';' -v OFS=';' 'BEGIN { srand(2) }
    { if (rand() < 0.01) next; if (rand() < 0.3) $7 = int($7 * (0.9 + rand() * 0.2)); print }' "$BIG" > "$NEXT"
DOC=$WORK/map-$PLAYERS.kxd
[ -s "$DOC" ] || "$CLI" import "$BIG" -o "$DOC" 2>/dev/null
ONE=$WORK/one.csv
head -n 1 "$SMALL" > "$ONE"
# The floor of any start-up: a program that links Qt Core and calls
# QString::number, built with the same compiler.
BARE=$WORK/bare-qtcore
if [ ! -x "$BARE" ]; then
    printf '%s\n' '#include <QString>' '#include <cstdio>' \
        'int main(int argc, char **) { std::puts(qPrintable(QString::number(argc))); }' > "$BARE.cpp"
    c++ -O2 -fPIC "$BARE.cpp" -o "$BARE" $(pkg-config --cflags --libs Qt6Core)
fi

# The job's two alliances: those of the map's first two players that have
# one. The map is in Windows-1251, the command line in UTF-8; sqlite3 keeps
# the bytes as they are, so it is given them as hex.
hexof() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
textOf() { # map -> the --text argument; writes the peer's SQL beside it
    alliances=$(cut -d';' -f5 "$1" | grep -a -m2 '^\[')
    a=$(echo "$alliances" | sed -n 1p)
    b=$(echo "$alliances" | sed -n 2p)
    cat > "$1.sql" <<SQL
CREATE TABLE map(id, name, infos, cells, alliance, age, rating INTEGER, combat REAL);
.separator ";"
.import $1 map
.mode tabs
SELECT name, cells, alliance, rating, combat FROM map
 WHERE CAST(alliance AS BLOB) IN (X'$(hexof "$a")', X'$(hexof "$b")') ORDER BY rating DESC;
SQL
    printf '%s%s' "$a" "$b" | iconv -f WINDOWS-1251 -t UTF-8
}
SMALL_TEXT=$(textOf "$SMALL")
BIG_TEXT=$(textOf "$BIG")

# One run of the command line $2 (evaluated here, so that the texts in its
# variables are never split or re-read): "wall cpu peakKiB" appended to $1.
MEASURE="python3 $(dirname "$0")/measure.py"
run() {
    eval "$MEASURE $2" >> "$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
col() { cut -d' ' -f"$2" "$1" | median; }
mib() { echo $(($(col "$1" 3) / 1024)); }
# The median of the per-pair ratios peer/ours of column $3 (1 wall, 2 CPU).
pairRatio() {
    paste -d' ' "$1" "$2" | awk -v c="$3" '{ if ($c > 0) printf "%.3f\n", $(c + 3) / $c }' | median
}
# RUNS runs of command $2 into file $1, in turns with command $4 into $3
# when given, after one warm-up run each; $PREP, when set, is run (not
# measured) before each run.
turns() {
    eval "${PREP:-:}"; run "$WORK/warm" "$2"
    [ -z "$4" ] || { eval "${PREP:-:}"; run "$WORK/warm" "$4"; }
    : > "$1"
    [ -z "$3" ] || : > "$3"
    i=0
    while [ $i -lt "$RUNS" ]; do
        eval "${PREP:-:}"; run "$1" "$2"
        [ -z "$4" ] || { eval "${PREP:-:}"; run "$3" "$4"; }
        i=$((i + 1))
    done
}

ROWS=$WORK/rows
: > "$ROWS"
# wanted KEY NAME GOAL: whether row KEY is measured; a skipped one says so.
wanted() {
    case " ${ONLY:-$1} " in
    *" $1 "*) return 0 ;;
    esac
    echo "$2|skipped (ONLY=$ONLY)|-|-|$3" >> "$ROWS"
    return 1
}
# paired KEY NAME GOAL OURS PEER
paired() {
    wanted "$1" "$2" "$3" || return 0
    shift
    turns "$WORK/a" "$3" "$WORK/b" "$4"
    printf '%s|%s s, %s s CPU, %s MiB|%s s, %s s CPU, %s MiB|x%.2f wall, x%.2f CPU|%s\n' "$1" \
        "$(col "$WORK/a" 1)" "$(col "$WORK/a" 2)" "$(mib "$WORK/a")" \
        "$(col "$WORK/b" 1)" "$(col "$WORK/b" 2)" "$(mib "$WORK/b")" \
        "$(pairRatio "$WORK/a" "$WORK/b" 1)" "$(pairRatio "$WORK/a" "$WORK/b" 2)" "$2" >> "$ROWS"
}
# alone KEY NAME GOAL OURS
alone() {
    wanted "$1" "$2" "$3" || return 0
    shift
    turns "$WORK/a" "$3"
    printf '%s|%s s, %s s CPU, %s MiB|-|-|%s\n' "$1" \
        "$(col "$WORK/a" 1)" "$(col "$WORK/a" 2)" "$(mib "$WORK/a")" "$2" >> "$ROWS"
}

paired list50k "list, 50,000 players, vs sqlite3" "x3 or more" \
    '"$CLI" list "$SMALL" --text "$SMALL_TEXT"' 'sqlite3 :memory: ".read $SMALL.sql"'
paired list "list, $PLAYERS players, vs sqlite3" "x5 or more, wall and CPU" \
    '"$CLI" list "$BIG" --text "$BIG_TEXT"' 'sqlite3 :memory: ".read $BIG.sql"'
paired kxd "list DOC.kxd vs list MAP.csv, $PLAYERS players" "x2 or more" \
    '"$CLI" list "$DOC" --text "$BIG_TEXT"' '"$CLI" list "$BIG" --text "$BIG_TEXT"'
paired startup "start-up: list of a one-line map, vs a bare Qt Core program" "x0.95 or more (1.05x the bare program or less)" \
    '"$CLI" list "$ONE"' '"$BARE"'
alone diff "diff of $PLAYERS players and the next day" "under 1 s" \
    '"$CLI" diff "$BIG" "$NEXT"'
alone map "map of $PLAYERS players (land 1)" "under 0.8 s, under 250 MiB" \
    '"$CLI" map "$BIG" --land 1 -o "$WORK/land1.png"'

# The history rows: each run records into a copy of a prepared history.
HIST=$WORK/history-run.sqlite
clearHistory() { rm -f "$HIST" "$HIST"-wal "$HIST"-shm "$HIST"-journal "$HIST"-lock; }
PREP='clearHistory'
alone history "history add, $PLAYERS players, a key day (first into an empty history)" "under 3 s CPU, under 200 MiB" \
    '"$CLI" history add "$BIG" --history "$HIST" --date 2026-01-01'
alone history "history add, 50,000 players (first into an empty history)" "under 0.08 s" \
    '"$CLI" history add "$SMALL" --history "$HIST" --date 2026-01-01'
DAY1=$WORK/history-day1.sqlite
CHANGES="history add, $PLAYERS players, a changes day (the next day)"
if wanted history "$CHANGES" "under 1.5 s CPU, under 200 MiB"; then
    rm -f "$DAY1"*
    "$CLI" history add "$BIG" --history "$DAY1" --date 2026-01-01 > /dev/null 2>&1
    PREP='clearHistory; cp "$DAY1" "$HIST"'
    alone history "$CHANGES" "under 1.5 s CPU, under 200 MiB" \
        '"$CLI" history add "$NEXT" --history "$HIST" --date 2026-01-02'
fi
PREP=
if [ "${YEAR:-0}" = 1 ]; then
    YEARDB=$WORK/history-year.sqlite
    if [ ! -s "$YEARDB" ]; then
        d=0
        while [ $d -lt 365 ]; do
            day=$(date -u -d "2026-01-01 + $d days" +%Y-%m-%d)
            if [ $((d % 2)) = 0 ]; then f=$BIG; else f=$NEXT; fi
            "$CLI" history add "$f" --history "$YEARDB" --date "$day" > /dev/null 2>&1
            d=$((d + 1))
        done
    fi
    PLAYER=$(head -n 1 "$BIG" | cut -d';' -f2 | iconv -f WINDOWS-1251 -t UTF-8)
    alone "history player, $PLAYERS players, 365 snapshots" "under 50 ms" \
        '"$CLI" history player "$PLAYER" --history "$YEARDB"'
else
    echo "history player, $PLAYERS players, 365 snapshots|not measured (YEAR=1 records the year first)|-|-|under 50 ms" >> "$ROWS"
fi

echo "kestrix-cli next to its peers: medians of $RUNS runs each (whole processes, paired in turns)"
echo "ratios are the peer's time over ours, pair by pair: above 1 means kestrix-cli is faster"
echo
awk -F'|' '{ printf "%s\n    ours: %s\n    peer: %s\n    ratio: %s    goal: %s\n", $1, $2, $3, $4, $5 }' "$ROWS"
