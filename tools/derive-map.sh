#!/bin/sh
# Derives the next day's map export from one: for screenshots and trying the
# "Изменения" view. Moves players to other cells, changes ratings and
# alliances, drops some players and adds new ones. Same seed, same output.
#   tools/derive-map.sh IN.csv OUT.csv [SEED]
set -e
[ $# -ge 2 ] || { echo "usage: $0 IN.csv OUT.csv [SEED]" >&2; exit 2; }
LC_ALL=C awk -F';' -v OFS=';' -v seed="${3:-1}" '
BEGIN { srand(seed) }
{
    sub(/\r$/, "")
    if (rand() < 0.02) next                                   # gone
    if (rand() < 0.30) {                                      # rating and combat move
        $7 = int($7 * (0.9 + rand() * 0.3))
        $8 = sprintf("%.2f", $8 * (0.95 + rand() * 0.2))
    }
    if (rand() < 0.03 && prev != "") $5 = prev                # another alliance
    if ($5 != "") prev = $5
    if (rand() < 0.03) {                                      # moved to another cell
        n = split($4, cells, ",")
        split(cells[1], a, ".")
        cells[1] = a[1] "." (a[2] + 1 + int(rand() * 5)) "." (1 + int(rand() * 6))
        $4 = cells[1]; for (i = 2; i <= n; i++) $4 = $4 "," cells[i]
    }
    print
    if (rand() < 0.02) { $2 = "Newcomer" NR; $7 = int(rand() * 5000); $8 = "0"; print }   # new
}' "$1" > "$2"
