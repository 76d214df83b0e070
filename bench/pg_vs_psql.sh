#!/usr/bin/env bash
# Run by hand: a 65535 x 6 PostgreSQL table to a worksheet by xlsexport,
# against psql's own CSV export (\copy) of the same query, by turns, 9 runs
# each, on a throwaway server in a temporary folder (Unix socket only).
# Prints the median and min-max of each side and the ratio of the medians.
#   bash bench/pg_vs_psql.sh [path/to/xlsexport]
set -euo pipefail
tool=${1:-build/release/xlsexport/xlsexport}
tool=$(realpath "$tool")
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
dir=$(mktemp -d /tmp/xlspgbench.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; as=(runuser -u postgres --); fi
cleanup() { "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true; rm -rf "$dir"; }
trap cleanup EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U bench --auth=trust -E UTF8 --locale=C --no-sync >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "-k $dir -c listen_addresses=" start >/dev/null
psql=("$bin/psql" -X -q -h "$dir" -U bench -d postgres)
"${psql[@]}" -c "CREATE TABLE t AS SELECT g % 60000 AS a, g * 0.5 AS b, 'item ' || g AS c,
                 g % 60000 AS d, g * 0.5 AS e, 'item ' || g AS f FROM generate_series(0, 65534) g"
query="SELECT a, b::float8, c, d, e::float8, f FROM t"
uri="postgresql://bench@/postgres?host=$dir"

now() { date +%s.%N; }
xls=(); csv=()
for _ in $(seq 9); do
  s=$(now); "$tool" "$uri" "$query" "$dir/out.xls"; e=$(now); xls+=("$(awk "BEGIN {print $e - $s}")")
  s=$(now); "${psql[@]}" -c "\\copy ($query) TO '$dir/out.csv' CSV"; e=$(now); csv+=("$(awk "BEGIN {print $e - $s}")")
done
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "median %.3f s (min %.3f, max %.3f)", v[int((NR+1)/2)], v[1], v[NR]}'; }
med() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "xlsexport         $(stats "${xls[@]}")  $(stat -c %s "$dir/out.xls") bytes"
echo "psql \\copy CSV    $(stats "${csv[@]}")  $(stat -c %s "$dir/out.csv") bytes"
echo "ratio of medians (xlsexport / psql): $(awk "BEGIN {printf \"%.2f\", $(med "${xls[@]}") / $(med "${csv[@]}")}")"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
