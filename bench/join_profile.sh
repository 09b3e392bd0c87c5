#!/bin/bash
# The joining thread of a parallel load: how long its appends take, from its first to its last
# perf sample in Graph::append, and its CPU in that span (cpu-clock samples, 4 kHz), for one run
# of each build given, 8 threads, on DIR's three link files. Needs perf (Debian's linux-perf).
#   bench/join_profile.sh DIR BUILD/satroute [OTHER/satroute ...]
set -eu
dir=$1
shift
data=$(mktemp)
trap 'rm -f "$data"' EXIT
for binary in "$@"; do
    perf record -q -e cpu-clock -o "$data" taskset -c 0-7 "$binary" UT_Wellington GW_Madrid \
        "$dir/gateways.csv" "$dir/satellites.csv" "$dir/users.csv" >/dev/null 2>&1 || true
    perf script -i "$data" -F tid,time,ip,sym 2>/dev/null | awk -v b="$binary" '
        { t = $2 + 0; if (m == "") m = $1
          if ($1 == m) { n++; T[n] = t; if ($4 ~ /Graph::append/) { if (fa == "") fa = t; la = t } } }
        END { for (i = 1; i <= n; i++) if (T[i] >= fa && T[i] <= la) c++
              printf "%s: appends %.3f s, %d ms of CPU in them\n", b, la - fa, c / 4 }'
done
