// Loads a network once, asks for several routes, and shows a failure as a value.
// usage: route_example GATEWAY_FILE SATELLITE_FILE USERS_FILE
#include <satroute/satroute.h>

#include <iostream>

// Loads three link files into one network, prints its size, and asks it for two routes from the
// same start. A load that fails ends the program with status 1. A route that fails is only
// printed, and the loop goes on to the next goal, so the program still ends with 0.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: route_example GATEWAY_FILE SATELLITE_FILE USERS_FILE\n";
        return 2;
    }
    auto loaded = satroute::load_network(argv[1], argv[2], argv[3]);
    if (const auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        std::cerr << failure->describe() << '\n';
        return 1;
    }
    const satroute::Network& network = std::get<satroute::Network>(loaded);
    std::cout << network.node_count() << " nodes, " << network.link_count() << " links\n";

    for (const char* goal : {"GW_Madrid", "GW_Atlantis"}) {
        const auto found = network.route("UT_Wellington", goal);
        // The result holds either a Route or a RouteFailure, so it is tested before use.
        if (const auto* route = std::get_if<satroute::Route>(&found)) {
            std::cout << route->nodes.size() << " nodes to " << goal << ", cost " << route->cost
                      << ":";
            for (const std::string& name : route->nodes)
                std::cout << ' ' << name;
            std::cout << '\n';
        } else {
            std::cout << std::get<satroute::RouteFailure>(found).describe() << '\n';
        }
    }
}
