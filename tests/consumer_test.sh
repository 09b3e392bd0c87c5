#!/usr/bin/env bash
# Installs the build into a scratch prefix, then configures, builds and runs the outside program
# of examples/library against it, as a user of the CMake package would.
#
# usage: consumer_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER [CXX_FLAGS]
set -euo pipefail
build=$1
source=$2
compiler=$3
flags=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
[ -f "$work/prefix/include/satroute/satroute.h" ] || { echo "no header installed"; exit 1; }
# Every public header is installed, and each compiles included alone: it includes what it uses.
for header in "$source"/include/satroute/*.h; do
    name=$(basename "$header")
    [ -f "$work/prefix/include/satroute/$name" ] || { echo "satroute/$name is not installed"; exit 1; }
    printf '#include <satroute/%s>\n' "$name" >"$work/alone.cpp"
    # shellcheck disable=SC2086
    "$compiler" -std=c++20 -Wall -Wextra -Werror $flags -fsyntax-only -I"$work/prefix/include" \
        "$work/alone.cpp" || { echo "satroute/$name does not compile alone"; exit 1; }
done
# An older standard fails at the first header with the line that says what to do, and stops there.
printf '#include <satroute/satroute.h>\nint main() {}\n' >"$work/old_standard.cpp"
if "$compiler" -std=c++17 -fsyntax-only -I"$work/prefix/include" "$work/old_standard.cpp" \
    >"$work/old_standard.log" 2>&1; then
    echo "the headers compile under C++17"; exit 1
fi
grep -q 'error: .*satroute needs C++20: compile with -std=c++20' "$work/old_standard.log" ||
    { cat "$work/old_standard.log"; echo "no C++20 message under C++17"; exit 1; }
[ "$(grep -c 'error:' "$work/old_standard.log")" -le 2 ] ||
    { cat "$work/old_standard.log"; echo "C++17 gives more than the C++20 message"; exit 1; }
config=$(find "$work/prefix" -name satrouteConfig.cmake)
[ -n "$config" ] || { echo "no satrouteConfig.cmake installed"; exit 1; }
[ -n "$(find "$work/prefix" -name satrouteConfigVersion.cmake)" ] || { echo "no version file"; exit 1; }

cmake -S "$source/examples/library" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/example" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

examples=$source/examples
actual=$("$work/example/route_example" "$examples/gateways.csv" "$examples/satellites.csv" \
    "$examples/users.csv")
expected='313 nodes, 1195 links
12 nodes to GW_Madrid, cost 1.40914e+06: UT_Wellington SAT1-15-10 SAT1-14-10 SAT1-13-10 SAT1-12-10 SAT1-11-10 SAT1-11-09 SAT1-11-08 SAT1-11-07 SAT1-11-06 SAT1-11-05 GW_Madrid
goal node "GW_Atlantis" is not in the network'
if [ "$actual" != "$expected" ]; then
    printf 'the example printed:\n%s\nexpected:\n%s\n' "$actual" "$expected"
    exit 1
fi

# A failure to load is a value the program reports; the process goes on to its own exit.
set +e
message=$("$work/example/route_example" "$examples/gateways.csv" /nonexistent "$examples/users.csv" 2>&1)
status=$?
set -e
if [ $status -ne 1 ] || [ "$message" != 'satellite file "/nonexistent": No such file or directory (os error 2)' ]; then
    printf 'a missing file gave status %s and:\n%s\n' "$status" "$message"
    exit 1
fi
# The README's example compiles against the package too, and prints what it says it does.
mkdir -p "$work/readme"
sed -n '/^## C++ library/,/^## /p' "$source/README.md" |
    sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d' >"$work/readme/main.cpp"
[ -s "$work/readme/main.cpp" ] || { echo "no C++ example in the README's library section"; exit 1; }
sed 's/route_example route_example.cpp/readme_example main.cpp/; s/route_example/readme_example/' \
    "$source/examples/library/CMakeLists.txt" >"$work/readme/CMakeLists.txt"
cmake -S "$work/readme" -B "$work/readme/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/readme/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
actual=$(cd "$source" && "$work/readme/build/readme_example")
for line in 'UT_Wellington: 12 nodes, cost 1.40914e+06' \
    'start node "UT_Nobody" is not in the network' 'GW_Madrid: 1.40914e+06'; do
    grep -qxF "$line" <<<"$actual" || { printf 'the README example printed:\n%s\n' "$actual"; exit 1; }
done

# pkg-config finds the installed library too, and its version is the header's.
if command -v pkg-config >/dev/null; then
    pc=$(find "$work/prefix" -name satroute.pc)
    [ -n "$pc" ] || { echo "no satroute.pc installed"; exit 1; }
    export PKG_CONFIG_PATH=$(dirname "$pc")
    version=$(pkg-config --modversion satroute)
    grep -qF "#define SATROUTE_VERSION_STRING \"$version\"" "$work/prefix/include/satroute/version.h" ||
        { echo "pkg-config gives version $version, the header another"; exit 1; }
    # pkg-config's flags alone choose the standard: the compiler's default is older.
    # shellcheck disable=SC2046,SC2086
    "$compiler" $flags "$source/examples/library/route_example.cpp" -o "$work/pc_example" \
        $(pkg-config --cflags --libs satroute) || { echo "no build with pkg-config's flags"; exit 1; }
    "$work/pc_example" "$examples/gateways.csv" "$examples/satellites.csv" "$examples/users.csv" |
        head -1 | grep -qxF '313 nodes, 1195 links' || { echo "the pkg-config build ran wrong"; exit 1; }
fi

echo "the installed package builds and runs examples/library and the README's example"
