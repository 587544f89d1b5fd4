#!/bin/sh
# The history's questions as kestrix-cli runs them (whole process: wall and
# CPU seconds, peak memory) over simulated worlds kept in DATA_DIR: 365
# daily maps of 50,000 players (its first 60 days too) and two daily maps of
# a million. The histories are built once (the year takes minutes) and
# reused; pass a second build as OTHER_BUILD for paired runs of both.
#   bench/intel-long.sh [BUILD_DIR] [DATA_DIR] [OTHER_BUILD]
set -e
BUILD=$(realpath "${1:-build/release}")
DATA=${2:-data}
mkdir -p "$DATA"
DATA=$(realpath "$DATA")
world() { # players days name
    [ -f "$DATA/$3.done" ] && return
    rm -rf "$DATA/$3" "$DATA/$3.sqlite" "$DATA/$3.sqlite-wal" "$DATA/$3.sqlite-shm"
    "$BUILD/tools/kestrix-mapgen" --players "$1" --days "$2" --out "$DATA/$3" --seed 1 >/dev/null
    for f in $(ls "$DATA/$3"/map-*.csv | sort); do
        "$BUILD/src/cli/kestrix-cli" --history "$DATA/$3.sqlite" history add "$f" --world w >/dev/null
    done
    touch "$DATA/$3.done"
    rm -rf "${DATA:?}/$3"
}
world 1000000 2 m1
world 50000 365 d365
run() { # build label history args...
    b=$1 label=$2 h=$3
    shift 3
    /usr/bin/time -f "$label	%e s wall	%U+%S s cpu	%M KB peak" "$b/src/cli/kestrix-cli" --history "$DATA/$h" \
        history "$@" -o /dev/null 2>&1 | tail -1
}
for b in "$BUILD" ${3:+"$(realpath "$3")"}; do
    echo "$b"
    for q in conquests inactive growth dominance; do
        run "$b" "$q 60 days x 50k" d365.sqlite $q --world w --from 2026-12-01 --to 2027-01-29
        run "$b" "$q 365 days x 50k" d365.sqlite $q --world w --from 2026-12-01 --to 2027-11-30
        run "$b" "$q 1M pair" m1.sqlite $q --world w
    done
    run "$b" "growth --top 10 1M pair" m1.sqlite growth --world w --top 10
done
