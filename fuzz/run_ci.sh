#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang in build/fuzz and runs each one for a bounded time from
# a copy of its corpus (the committed corpus is never written). Exits non-zero on a build failure
# or on any finding: a failed property check, a sanitizer report, a crash, a timeout or running
# out of memory. A finding's input is kept in build/fuzz/findings/<target>/.
#
# usage: fuzz/run_ci.sh [SECONDS_PER_TARGET]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS_PER_TARGET]  (a whole number of seconds, default 60)" >&2
    exit 2
fi
if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is needed (Debian packages clang and libclang-rt-dev)" >&2
    exit 2
fi

# target:max_len — the longest input each target is given.
targets=(reader:4096 range:2048 quote:1024 pipeline:4096 step_codec:4096 orbit:4096)

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DSATROUTE_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSATROUTE_BUILD_BENCH=OFF -DSATROUTE_BUILD_TESTS=OFF
executables=()
for spec in "${targets[@]}"; do executables+=("fuzz_${spec%%:*}"); done
cmake --build "$build" -j 2 --target "${executables[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
for spec in "${targets[@]}"; do
    target=${spec%%:*}
    max_len=${spec##*:}
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    cp -R "fuzz/corpus/$target/." "$work/$target/corpus/"
    options=(-max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=4096 -timeout=20
             -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/")
    if [ -f "fuzz/$target.dict" ]; then options+=(-dict="fuzz/$target.dict"); fi

    echo "== fuzz_$target for ${seconds}s"
    log="$work/$target/log"
    if "$build/fuzz/fuzz_$target" "${options[@]}" "$work/$target/corpus" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz_$target: no finding in ${runs:-?} runs"
        passed=$((passed + 1))
    else
        echo "fuzz_$target: FINDING"
        grep -v -E '^#[0-9]+|^INFO:|^\s*$' "$log" | tail -n 80
        mkdir -p "$build/findings/$target"
        cp -R "$work/$target/artifacts/." "$build/findings/$target/"
        echo "fuzz_$target: input kept in $build/findings/$target/:"
        ls -1 "$build/findings/$target/"
        failed=$((failed + 1))
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
