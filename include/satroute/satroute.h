// satroute: cheapest relay routes through a satellite network, as a library.
//
// Quick start:
//
//     #include <satroute/satroute.h>
//
//     auto loaded = satroute::load_network("gateways.csv", "satellites.csv", "users.csv");
//     if (auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
//         std::cerr << failure->describe() << '\n';
//         return 1;
//     }
//     const satroute::Network& network = std::get<satroute::Network>(loaded);
//
//     // One route: its names from start to goal, and its cost.
//     auto found = network.route("UT_Wellington", "GW_Madrid");
//     if (auto* route = std::get_if<satroute::Route>(&found)) use(route->nodes, route->cost);
//     else std::cerr << std::get<satroute::RouteFailure>(found).describe() << '\n';
//
//     // Every node's best gateway, in one search.
//     auto table = network.routes_to(network.gateways());
//     if (auto* tree = std::get_if<satroute::GoalTree>(&table))
//         for (const satroute::GoalTree::Row& row : *tree) use(row.node, row.goal, row.cost);
//
// Load the three link files of a network once with load_network(), then ask for as many routes
// as you like: Network::route() for one start and goal, Network::routes_from() for one start and
// every node it reaches (or a list of goals) in a single search, Network::routes_to() for every
// node's cheapest route to the nearest of a set of goals (every user's best gateway, a forwarding
// table) in a single search. Any query can leave out nodes and links (Avoid). Failures are values,
// never exceptions or an ended process: load_network() gives a LoadFailure, a route a RouteFailure,
// and each says in one line what went wrong (describe()).
//
// The loading rules are those of the satroute command: the gateway file is loaded first with
// each row read backwards (a row "GW,SAT,range" gives the link SAT -> GW), then the satellite
// file, then the user file; every row adds a link, also a repeated one; a link costs its range
// times the weight of its target's class (2.718, 3.141 or 4.04 for a name ending in a digit
// 0/3/6/9, 1/4/7 or 2/5/8; 1999.9 for any other name). Routes are the command's routes, byte for
// byte: the same search, the same choice among routes of equal cost.
//
// Threads: a loaded Network never changes. route(), routes_from() and every other const member
// may be called from any number of threads at once on the same Network. Networks are independent
// of each other and of the command line's own state.
//
// This header includes the others, one concern each, which may also be included alone:
//   satroute/network.h    Network, load_network(), LoadOptions
//   satroute/cost_rule.h  CostRule, parse_cost_rule() (what a link costs: weighted, range, ...)
//   satroute/route.h      Route, RouteCost (with their lengths and delays)
//   satroute/trees.h      RouteTree, GoalTree (the results of whole-tree searches)
//   satroute/avoid.h      Avoid (what a query leaves out)
//   satroute/failures.h   LoadFailure, RouteFailure, BuildFailure, FileRole
//   satroute/builder.h    LinkRow, NetworkBuilder, build_network() (networks from rows in memory)
//   satroute/interrupt.h  InterruptCheck (cutting long calls short)
//   satroute/node.h       Node (a node copied out with its links)
//   satroute/orbit.h      ElementSet, read_tle_file(), Sgp4Orbit (satellites from element sets)
//   satroute/constellation.h  Constellation, WalkerShell, Site, LinkRules (the network of any
//                         instant of a constellation and its ground sites)
//   satroute/version.h    the version
// and satroute/sweep.h, not included here, asks one question of every step of a series.
#pragma once

#include "satroute/standard.h"

#include "satroute/avoid.h"
#include "satroute/builder.h"
#include "satroute/constellation.h"
#include "satroute/cost_rule.h"
#include "satroute/failures.h"
#include "satroute/interrupt.h"
#include "satroute/network.h"
#include "satroute/node.h"
#include "satroute/orbit.h"
#include "satroute/route.h"
#include "satroute/trees.h"
#include "satroute/version.h"
