#!/usr/bin/env bash
# Checks what a shared libsatroute exports: the public API of include/satroute/satroute.h and
# nothing else of satroute (its internals are built with hidden visibility).
#
# usage: exports_test.sh LIBRARY
set -euo pipefail
library=$1

symbols=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
ours=$(grep 'satroute::' <<<"$symbols" || true)
[ -n "$ours" ] || { echo "$library exports nothing of satroute"; exit 1; }

# The public API: its classes and their members, its free functions, and the types that its
# templates name (variants, optionals and vectors of the public types).
public='satroute::(Network|RouteTree|GoalTree|InterruptCheck|LoadFailure|RouteFailure|Node|Route|RouteCost|Avoid|FileRole|load_network|operator==\(satroute::Node)'
internal=$(grep -Ev "^([^(]*<[^(]*)?(typeinfo( name)? for |vtable for )?$public" <<<"$ours" || true)
if [ -n "$internal" ]; then
    echo "$library exports internals:"
    echo "$internal" | head -n 20
    exit 1
fi
for wanted in 'satroute::load_network(' 'satroute::Network::route(' 'satroute::LoadFailure::describe()' \
    'satroute::RouteFailure::describe()' 'satroute::InterruptCheck::InterruptCheck(' \
    'satroute::RouteTree::route(' 'satroute::GoalTree::row('; do
    grep -qF "$wanted" <<<"$ours" || { echo "$library does not export $wanted"; exit 1; }
done
echo "$library exports the public API alone ($(wc -l <<<"$ours") symbols of satroute)"
