#!/usr/bin/env bash
# Configures an outside project that includes satroute with add_subdirectory(), as a project
# vendoring it would, and checks what it gets: the library, without satroute's tests,
# benchmarks or build type, and without its warnings or internal headers on its own targets.
#
# usage: subproject_test.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
source=$1
compiler=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/outer"
cat >"$work/outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(outer LANGUAGES CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_subdirectory("$source" satroute)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE satroute::satroute)
CMAKE
echo 'int main() {}' >"$work/outer/app.cpp"

cmake -S "$work/outer" -B "$work/build" -DCMAKE_CXX_COMPILER="$compiler" -DSATROUTE_PYTHON=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

fail() { echo "$1"; exit 1; }
targets=$(cmake --build "$work/build" --target help)
for target in satroute_lib satroute; do
    grep -q "^\.\.\. $target\$" <<<"$targets" || fail "the outer project has no target $target"
done
for target in unit_tests e2e_tests library_tests query_bench micro_bench replay_reader; do
    ! grep -q "^\.\.\. $target\$" <<<"$targets" || fail "the outer project got satroute's $target"
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/build/CMakeCache.txt")
[ -z "$build_type" ] || fail "satroute set the outer project's build type to $build_type"

# The outer project's own target: the public headers, none of satroute's warnings or internals.
app=$(grep '"command"' "$work/build/compile_commands.json" | grep 'app\.cpp' || true)
[ -n "$app" ] || fail "no compile command for app.cpp"
grep -q -- "-I$source/include\|-isystem $source/include" <<<"$app" ||
    fail "app.cpp does not see satroute's public headers: $app"
! grep -q -- "$source/src" <<<"$app" || fail "app.cpp sees satroute's internal headers: $app"
! grep -q -- "-Wall\|-Wextra\|-Wpedantic" <<<"$app" || fail "satroute's warnings reached app.cpp: $app"
# satroute's own sources keep them.
grep '"command"' "$work/build/compile_commands.json" | grep 'src/query/network\.cpp' | grep -q -- "-Wall" ||
    fail "satroute's sources lost their warnings"

echo "an outer project gets the library alone, with its own build type, flags and headers"
