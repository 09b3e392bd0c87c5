// The whole load and route pipeline on three link files cut from one input.
//
// Input: GATEWAYS 0xFF SATELLITES 0xFF USERS [0xFF S G GOAL...]. The files are loaded in the
// program's order (the gateway file reversed) into a fresh graph, up to the first load error.
// The start is node S modulo the node count; the goal is the name of node G modulo (count + 1),
// or GOAL, the rest of the input, when that is `count` (the name may then not be registered).
// Without the selector part the route runs as the program is mostly run, from a user to a
// gateway: from the last node registered (a user, when the users file adds one) to node 1 (the
// first row's gateway, registered after its satellite).
//
// The files are loaded again with each one cut into chunks loaded by threads of their own, at
// points taken from the input's size: the graph and the load error must be the same.
//
// The search's result is checked against the links as loaded: a route runs from the start to the
// goal over links that exist, and its total is the sum of the cheapest parallel links along it;
// when no link cost is negative or NaN, that total is the least over all routes (Bellman-Ford
// here); "no route" means the goal is out of reach and so is every negative link; a negative link
// is one that exists, below zero, reachable from the start.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/quote.h"
#include "csv/csv_reader.h"
#include "fuzz_support.h"
#include "graph/graph.h"
#include "id_routes.h"
#include "load/loader.h"
#include "load/split_load.h"
#include "query/file_role.h"
#include "query/route.h"
#include "search/search.h"

namespace {

using namespace satroute;

constexpr char kCut = '\xFF';

struct Link {
    NodeId to;
    double cost;
};

// The graph as loaded, in one text: nodes in id order with roles, floors and links; the counts.
std::string summary_of(const Graph& graph) {
    std::string text;
    for (NodeId id = 0; id < graph.size(); ++id) {
        text += std::string(graph.name(id)) + (graph.has_role(id, Graph::kGateway) ? "\tG" : "") +
                (graph.has_role(id, Graph::kUser) ? "\tU" : "") + "\t" +
                std::to_string(std::bit_cast<std::uint64_t>(graph.cheapest_link_into(id))) + ":";
        const LinkList links = get_neighbours(graph, id);
        for (std::size_t i = 0; i < links.size(); ++i) {
            text += " " + std::to_string(links.targets[i]) + "/" +
                    std::to_string(std::bit_cast<std::uint64_t>(links.costs[i]));
        }
        text += "\n";
    }
    return text + std::to_string(graph.link_count()) + (graph.has_negative_link() ? "-" : "+");
}

// Loads the three parts in the program's order up to the first error, each cut into chunks (at
// a quarter, half and three quarters of its size, moved by `shift`) when `split`; the error's
// file and description.
std::string load_parts(const std::vector<std::string_view>& parts, bool split, std::size_t shift,
                       Graph& graph) {
    const LinkFile roles[] = {LinkFile::Gateway, LinkFile::Satellite, LinkFile::User};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view bytes = parts[i];
        CsvReader reader = CsvReader::from_bytes(bytes, 16 + shift);
        std::optional<LoadError> error;
        if (split) {
            FileSplit cuts;
            cuts.bytes = memory_positional_source(bytes);
            cuts.size = bytes.size();
            for (std::size_t q = 1; q < 4; ++q)
                cuts.cut_at.push_back(bytes.size() * q / 4 + shift);
            cuts.block_size = 16 + shift;
            error = parse_reader_file(reader, i == 0, graph, roles[i], cuts);
        } else {
            error = parse_reader_file(reader, i == 0, graph, roles[i]);
        }
        if (error) return std::string(role_name(file_role(roles[i]))) + ": " + error->describe();
    }
    return "";
}

bool is_nan(double x) {
    return x != x;
}

// The lesser of two link costs as the search orders them: NaN above every number.
bool cheaper(double a, double b) {
    if (is_nan(a)) return false;
    if (is_nan(b)) return true;
    return a < b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Up to four parts, cut at the first three 0xFF bytes.
    std::string_view rest = fuzz::as_text(data, size);
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t cut = parts.size() < 3 ? rest.find(kCut) : std::string_view::npos;
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    parts.resize(4);
    const std::string_view selector = parts[3];

    Graph graph;
    {
        CsvReader gateways = CsvReader::from_bytes(parts[0]);
        CsvReader satellites = CsvReader::from_bytes(parts[1]);
        CsvReader users = CsvReader::from_bytes(parts[2]);
        (void)load_link_files(gateways, satellites, users, graph);
    }
    graph.freeze();

    {
        const std::size_t shift = size % 7;
        Graph one;
        const std::string one_error = load_parts(parts, false, shift, one);
        one.freeze();
        Graph many;
        const std::string many_error = load_parts(parts, true, shift, many);
        many.freeze();
        FUZZ_CHECK(many_error == one_error, "cut into chunks: %s\n  one thread: %s",
                   fuzz::shown(many_error).c_str(), fuzz::shown(one_error).c_str());
        FUZZ_CHECK(summary_of(many) == summary_of(one) && summary_of(one) == summary_of(graph),
                   "the graph loaded in chunks differs from the graph loaded on one thread");
    }

    // The links as loaded, read once.
    std::vector<std::vector<Link>> links(graph.size());
    std::vector<std::string> names;
    for (NodeId id = 0; id < graph.size(); ++id) {
        names.emplace_back(graph.name(id));
        const LinkList list = get_neighbours(graph, id);
        for (std::size_t i = 0; i < list.size(); ++i) {
            FUZZ_CHECK(list.targets[i] < graph.size(), "a link to no node");
            links[id].push_back(Link{list.targets[i], list.costs[i]});
        }
    }
    const std::size_t n = names.size();
    if (n == 0) return 0;

    auto start = static_cast<NodeId>(n - 1);
    std::string goal = names[std::min<std::size_t>(1, n - 1)];
    if (!selector.empty()) {
        const std::size_t s = static_cast<unsigned char>(selector[0]);
        const std::size_t g = selector.size() > 1 ? static_cast<unsigned char>(selector[1]) : 0;
        start = static_cast<NodeId>(s % n);
        const std::size_t pick = g % (n + 1);
        if (pick < n) {
            goal = names[pick];
        } else {
            goal = std::string(selector.substr(std::min<std::size_t>(2, selector.size())));
        }
    }
    std::optional<NodeId> goal_id;
    for (NodeId id = 0; id < n; ++id) {
        if (names[id] == goal) {
            FUZZ_CHECK(!goal_id, "two nodes named \"%s\"", fuzz::shown(goal).c_str());
            goal_id = id;
        }
    }

    // What can be reached from the start, and whether a negative or NaN cost lies on the way.
    std::vector<bool> reachable(n, false);
    std::vector<NodeId> todo{start};
    reachable[start] = true;
    bool negative_reachable = false;
    bool nan_reachable = false;
    while (!todo.empty()) {
        const NodeId at = todo.back();
        todo.pop_back();
        for (const Link& link : links[at]) {
            if (link.cost < 0.0) negative_reachable = true;
            if (is_nan(link.cost)) nan_reachable = true;
            if (!reachable[link.to]) {
                reachable[link.to] = true;
                todo.push_back(link.to);
            }
        }
    }

    SearchWorkspace workspace;
    const auto result = find_route(graph, names[start], goal, workspace);

    if (const auto* failure = std::get_if<RouteFailure>(&result)) {
        FUZZ_CHECK(failure->kind != RouteFailure::Kind::UnknownStart, "the start is registered");
        if (failure->kind == RouteFailure::Kind::UnknownGoal) {
            FUZZ_CHECK(!goal_id, "an unknown goal, but the goal is a node");
            FUZZ_CHECK(!negative_reachable, "no route, but a negative link was reachable");
            return 0;
        }
        if (failure->kind == RouteFailure::Kind::NoRoute) {
            FUZZ_CHECK(goal_id && !reachable[*goal_id], "no route, but the goal is reachable");
            FUZZ_CHECK(!negative_reachable, "no route, but a negative link was reachable");
            return 0;
        }
        const std::optional<NodeId> from = graph.find(failure->source);
        const std::optional<NodeId> to = graph.find(failure->target);
        FUZZ_CHECK(from && to && reachable[*from], "negative link from nowhere");
        bool exists = false;
        for (const Link& link : links[*from]) {
            if (link.to == *to && fuzz::same_double(link.cost, failure->cost)) exists = true;
        }
        FUZZ_CHECK(exists && failure->cost < 0.0, "reported a negative link that is not one");
        return 0;
    }

    const IdRoute& path = std::get<IdRoute>(result);
    FUZZ_CHECK(!path.nodes.empty() && path.nodes.front() == start,
               "the route does not start at the start");
    FUZZ_CHECK(goal_id && path.nodes.back() == *goal_id, "the route does not end at the goal");
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < path.nodes.size(); ++i) {
        const NodeId from = path.nodes[i];
        const NodeId to = path.nodes[i + 1];
        FUZZ_CHECK(from < n && to < n, "a route step to no node");
        std::optional<double> cheapest;
        for (const Link& link : links[from]) {
            if (link.to == to && (!cheapest || cheaper(link.cost, *cheapest))) cheapest = link.cost;
        }
        FUZZ_CHECK(cheapest.has_value(), "route step %zu: \"%s\" has no link to \"%s\"", i,
                   fuzz::shown(names[from]).c_str(), fuzz::shown(names[to]).c_str());
        FUZZ_CHECK(!(*cheapest < 0.0), "the route uses a negative link");
        total += *cheapest;
    }
    const auto same_cost = [](double a, double b) { return (is_nan(a) && is_nan(b)) || a == b; };
    FUZZ_CHECK(same_cost(total, path.cost), "route total %a, the links along it add up to %a",
               path.cost, total);

    if (!negative_reachable && !nan_reachable) {
        // Bellman-Ford over the left-to-right sums the search forms; addition of non-negative
        // doubles is monotone, so both reach the same least sum.
        const double kUnset = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> best(n, kUnset);
        best[start] = 0.0;
        for (bool changed = true; changed;) {
            changed = false;
            for (NodeId from = 0; from < n; ++from) {
                if (is_nan(best[from])) continue;
                for (const Link& link : links[from]) {
                    const double via = best[from] + link.cost;
                    if (cheaper(via, best[link.to])) {
                        best[link.to] = via;
                        changed = true;
                    }
                }
            }
        }
        FUZZ_CHECK(same_cost(best[*goal_id], path.cost), "route total %a, least total %a",
                   path.cost, best[*goal_id]);
    }

    // The printed form: one quoted name a line.
    std::string lines;
    for (const NodeId id : path.nodes) {
        lines += satroute::quoted(names[id]);
        lines += '\n';
    }
    FUZZ_CHECK(format_route(graph, path.nodes) == lines, "format_route differs");

    // One search towards several goals gives the same route to this goal.
    const std::vector<std::string_view> goals = {goal, names[start]};
    const auto tree = find_routes_from(graph, names[start], &goals, workspace);
    FUZZ_CHECK(std::holds_alternative<SearchTree>(tree), "routes_from failed");
    bool agrees = false;
    for (const IdRoute& route : routes_of(std::get<SearchTree>(tree))) {
        if (route.nodes.back() == *goal_id) {
            agrees = route.nodes == path.nodes && same_cost(route.cost, path.cost);
        }
    }
    FUZZ_CHECK(agrees, "routes_from gives another route to the goal");
    return 0;
}
