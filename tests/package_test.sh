#!/usr/bin/env bash
# Builds the Debian package from a build directory, unpacks it into a scratch root as dpkg would
# install it, and routes the shipped example with the packaged binaries.
#
# usage: package_test.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1
examples=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log") ||
    { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no .deb"; cat "$work/cpack.log"; exit 1; }
[ "$(dpkg-deb --field "${debs[0]}" Package)" = satroute ] || { echo "the package is not named satroute"; exit 1; }

dpkg-deb -x "${debs[0]}" "$work/root"
for file in usr/bin/satroute usr/bin/satroute-table usr/bin/satroute-sweep usr/bin/satroute-links \
    usr/share/man/man1/satroute.1 usr/share/man/man1/satroute-table.1 \
    usr/share/man/man1/satroute-sweep.1 usr/share/man/man1/satroute-links.1 \
    usr/share/doc/satroute/LICENSE usr/include/satroute/constellation.h \
    usr/share/doc/satroute/copyright usr/include/satroute/satroute.h \
    usr/include/satroute/sweep.h usr/include/satroute/version.h usr/include/satroute/network.h \
    usr/include/satroute/route.h usr/include/satroute/trees.h usr/include/satroute/avoid.h \
    usr/include/satroute/failures.h usr/include/satroute/builder.h \
    usr/include/satroute/interrupt.h usr/include/satroute/node.h; do
    [ -f "$work/root/$file" ] || { echo "the package lacks /$file"; exit 1; }
done
for name in libsatroute.a satrouteConfig.cmake satrouteConfigVersion.cmake satrouteTargets.cmake; do
    [ -n "$(find "$work/root/usr/lib" -name "$name")" ] || { echo "the package lacks $name"; exit 1; }
done

expected='"UT_Wellington"
"SAT1-15-10"
"SAT1-14-10"
"SAT1-13-10"
"SAT1-12-10"
"SAT1-11-10"
"SAT1-11-09"
"SAT1-11-08"
"SAT1-11-07"
"SAT1-11-06"
"SAT1-11-05"
"GW_Madrid"'
actual=$("$work/root/usr/bin/satroute" UT_Wellington GW_Madrid \
    "$examples/gateways.csv" "$examples/satellites.csv" "$examples/users.csv")
if [ "$actual" != "$expected" ]; then
    echo "the packaged binary printed:"
    echo "$actual"
    exit 1
fi
table=$("$work/root/usr/bin/satroute-table" --to GW_Madrid --routes \
    "$examples/gateways.csv" "$examples/satellites.csv" "$examples/users.csv")
# The first user's row holds the route satroute printed, as one CSV field.
head="user,gateway,cost,hops,route,length_km,delay_ms
UT_Wellington,GW_Madrid,1409139.935504,11,\"$(echo "$expected" | tr -d '"' | paste -sd,)\",22376.183,74.63891236383272"
if [ "$(echo "$table" | head -n 2)" != "$head" ]; then
    echo "the packaged satroute-table printed:"
    echo "$table"
    exit 1
fi
# The example as a series of one step: the same route again, now as a sweep's row.
mkdir "$work/step"
cp "$examples/gateways.csv" "$examples/satellites.csv" "$examples/users.csv" "$work/step/"
printf 'Source,Dest\nUT_Wellington,GW_Madrid\n' >"$work/pairs.csv"
swept=$("$work/root/usr/bin/satroute-sweep" --pairs "$work/pairs.csv" "$work/step")
if [ "$swept" != "step,start,goal,cost,hops,length_km,delay_ms
0,UT_Wellington,GW_Madrid,1409139.935504,11,22376.183,74.63891236383272" ]; then
    echo "the packaged satroute-sweep printed:"
    echo "$swept"
    exit 1
fi
# The example's links again, from its shell and cities.
"$work/root/usr/bin/satroute-links" --sphere --frame epoch "$examples/shells.csv" \
    "$examples/sites.csv" "$work/links" || { echo "the packaged satroute-links failed"; exit 1; }
for name in gateways.csv satellites.csv users.csv; do
    cmp -s "$work/links/$name" "$examples/$name" ||
        { echo "the packaged satroute-links wrote another $name than the example's"; exit 1; }
done
echo "package ${debs[0]##*/}: installs and routes the example"
