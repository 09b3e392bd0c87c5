#!/usr/bin/env bash
# Checks what a shared libsatroute exports: the public API of include/satroute/ and
# nothing else of satroute (its internals are built with hidden visibility). Every exported
# symbol of satroute must be named after something the public headers declare; the standard
# library's templates over satroute's types (a shared_ptr's control block) are the standard
# library's.
#
# usage: exports_test.sh LIBRARY PUBLIC_HEADER...
set -euo pipefail
library=$1
shift
headers=("$@")

ours=$(nm -DC --defined-only "$library" | cut -d' ' -f3- |
    grep -Ev '^((typeinfo( name)?|vtable|VTT) for )?std::' | grep 'satroute::' || true)
[ -n "$ours" ] || { echo "$library exports nothing of satroute"; exit 1; }

internal=$(while IFS= read -r symbol; do
    name=${symbol#*satroute::}
    name=${name%%[^A-Za-z0-9_]*}
    grep -qw -- "$name" "${headers[@]}" || echo "$symbol"
done <<<"$ours")
if [ -n "$internal" ]; then
    echo "$library exports what its public header does not declare:"
    echo "$internal" | head -n 20
    exit 1
fi
for wanted in 'satroute::load_network(' 'satroute::Network::route(' 'satroute::LoadFailure::describe' \
    'satroute::InterruptCheck::InterruptCheck(' 'satroute::RouteTree::route(' \
    'satroute::RouteTree::row(' 'satroute::GoalTree::row(' 'satroute::GoalTree::route('; do
    grep -qF -- "$wanted" <<<"$ours" || { echo "$library does not export $wanted"; exit 1; }
done
echo "$library exports the public API alone ($(wc -l <<<"$ours") symbols of satroute)"
