#!/bin/sh
# Writes every list, report, groups and diff output that a change to columns,
# sorting or reports could move, so that two builds can be compared byte for byte:
#   tools/output-corpus.sh KESTRIX-CLI MAP.csv NEXT.csv DOC.kxd OUTDIR
#   diff -r OLD-OUTDIR NEW-OUTDIR
# The report's last line (its generation time) is dropped.
set -eu
cli=$1 map=$2 next=$3 doc=$4 out=$5
mkdir -p "$out"
KESTRIX_HISTORY=$(mktemp -d)/history.sqlite; export KESTRIX_HISTORY
n=0
run() {
    name=$1; shift
    n=$((n + 1))
    "$cli" "$@" > "$out/$name" 2> "$out/$name.err" || echo "exit $?" >> "$out/$name.err"
}
report() {
    name=$1; shift
    run "$name" report "$@"
    sed -i '$d' "$out/$name"
}
for src in map doc; do
    eval file=\$$src
    for mode in players alliances land1 land2 land3 land4; do
        run "$src-list-$mode.txt" list "$file" --mode $mode
        run "$src-list-$mode.tsv" list "$file" --mode $mode --format tsv
        run "$src-list-$mode.csv" list "$file" --mode $mode --format csv
        run "$src-list-$mode-filtered.tsv" list "$file" --mode $mode --format tsv \
            --sort 4 --text a --rating-from 5 --hide-empty
        run "$src-list-$mode-group.txt" list "$file" --mode $mode --group 1 --sort name
        for f in html bbcode text; do
            report "$src-report-$mode.$f" "$file" --mode $mode --format $f
        done
        report "$src-report-$mode-bare.html" "$file" --mode $mode --format html \
            --number 0 --cells 0 --alliance 0 --rating 0 --combat 0 --chart 0 --legend 0 --members 0
        report "$src-report-$mode-all.bbcode" "$file" --mode $mode --format bbcode \
            --number 1 --cells 1 --alliance 1 --rating 1 --combat 1 --chart 1 --legend 1 --members 1
        case $mode in land*)
            run "$src-list-$mode-expand.txt" list "$file" --mode $mode --expand --complex-from 2 --complex-to 9
            run "$src-list-$mode-expand.tsv" list "$file" --mode $mode --expand --format tsv --sort 7
            for f in html bbcode text; do
                report "$src-report-$mode-expand.$f" "$file" --mode $mode --expand --sort 7 --format $f
            done
        esac
    done
    for mode in players alliances; do
        for s in 0 1 2 3 4 5 6 7; do
            run "$src-list-$mode-sort$s.tsv" list "$file" --mode $mode --sort $s --format tsv
        done
    done
    run "$src-groups.tsv" groups "$file"
    run "$src-groups.html" groups "$file" --format html
done
for mode in players alliances; do
    run "diff-$mode.tsv" diff "$map" "$next" --mode $mode
    run "diff-$mode.html" diff "$map" "$next" --mode $mode --format html
done
echo "$n outputs in $out"
