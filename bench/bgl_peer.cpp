// The straightforward C++ program a user might write for the same job, to measure satroute
// against: std::getline over the three link files, an unordered_map of names, Boost Graph
// Library's Dijkstra. It applies the same loading rules (gateway rows backwards, every row a
// link, cost = range times the target's class weight) but none of the dialect's finer points
// (quotes, CR line ends, a byte-order mark): it is for the generated files.
//
// usage: bgl_peer USER GATEWAY GATEWAY_FILE SATELLITE_FILE USERS_FILE
// prints the route, one quoted name a line, then "cost C" on standard error.
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, double>>;

double weight(const std::string& name) {
    const char last = name.empty() ? '\0' : name.back();
    if (last < '0' || last > '9') return 1999.9;
    switch ((last - '0') % 3) {
        case 0:
            return 2.718;
        case 1:
            return 3.141;
        default:
            return 4.04;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: bgl_peer USER GATEWAY GATEWAY_FILE SATELLITE_FILE USERS_FILE\n";
        return 2;
    }
    std::unordered_map<std::string, std::size_t> ids;
    std::vector<std::string> names;
    const auto id_of = [&](const std::string& name) {
        const auto [it, added] = ids.try_emplace(name, names.size());
        if (added) names.push_back(name);
        return it->second;
    };
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    std::vector<double> costs;
    for (int file = 3; file <= 5; ++file) {
        std::ifstream in(argv[file]);
        if (!in) {
            std::cerr << "cannot open " << argv[file] << '\n';
            return 1;
        }
        std::string line;
        std::getline(in, line);  // the header: Source,Dest,Range
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            const std::size_t first = line.find(',');
            const std::size_t second = line.find(',', first + 1);
            std::string source = line.substr(0, first);
            std::string dest = line.substr(first + 1, second - first - 1);
            const double range = std::stod(line.substr(second + 1));
            if (file == 3) std::swap(source, dest);  // gateway rows read backwards
            const std::size_t from = id_of(source);
            const std::size_t to = id_of(dest);
            edges.emplace_back(from, to);
            costs.push_back(range * weight(dest));
        }
    }
    const Graph graph(edges.begin(), edges.end(), costs.begin(), names.size());
    const auto start = ids.find(argv[1]);
    const auto goal = ids.find(argv[2]);
    if (start == ids.end() || goal == ids.end()) {
        std::cerr << "no such start or goal\n";
        return 1;
    }
    std::vector<std::size_t> predecessor(names.size());
    std::vector<double> distance(names.size());
    boost::dijkstra_shortest_paths(
        graph, start->second,
        boost::predecessor_map(predecessor.data()).distance_map(distance.data()));
    std::vector<std::size_t> route;
    for (std::size_t at = goal->second;; at = predecessor[at]) {
        route.push_back(at);
        if (at == start->second || predecessor[at] == at) break;
    }
    if (route.back() != start->second) {
        std::cerr << "no route\n";
        return 1;
    }
    std::reverse(route.begin(), route.end());
    for (const std::size_t at : route)
        std::printf("\"%s\"\n", names[at].c_str());
    std::fprintf(stderr, "cost %.6f\n", distance[goal->second]);
    return 0;
}
