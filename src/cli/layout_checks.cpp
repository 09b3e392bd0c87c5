#include "cli/layout_checks.h"

#include <algorithm>
#include <unordered_set>

#include "base/quote.h"

namespace satroute {
namespace {

constexpr const char* kOrder = "the order is GATEWAY_FILE SATELLITE_FILE USERS_FILE";

// `names` quoted, at most three of them, with "..." after when there are more.
std::string some_of(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
        if (i > 0) text += ", ";
        text += quoted_for_message(names[i], kShownPathBytes);
    }
    if (names.size() > 3) text += ", ...";
    return text;
}

std::string count_of(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::size_t count_starting(const std::vector<std::string>& names, std::string_view prefix) {
    return static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(),
                      [&](const std::string& name) { return name.starts_with(prefix); }));
}

}  // namespace

std::vector<std::string> layout_warnings(const Network& network,
                                         const std::vector<std::string>& users) {
    std::vector<std::string> warnings;
    const std::vector<std::string> gateways = network.gateways();

    // Gateways are few and users many: the users are looked up among the gateways.
    const std::unordered_set<std::string_view> gateway_set(gateways.begin(), gateways.end());
    std::vector<std::string> both;
    for (const std::string& user : users) {
        if (gateway_set.contains(user)) both.push_back(user);
    }
    std::vector<std::string> leading_on;
    for (const std::string& gateway : gateways) {
        const auto index = network.node_index(gateway);
        if (index && network.links_of(*index).size() > 0) leading_on.push_back(gateway);
    }
    if (!both.empty()) {
        warnings.push_back(count_of(both.size(), "name is", "names are") +
                           " both a gateway (a Source in the gateway file) and a user (a Source "
                           "in the user file): " +
                           some_of(both) + "; was a file given twice, or in the wrong place? " +
                           kOrder);
    }
    // A gateway ends its links (the row GW_Paris,SAT-12,830.5 is the link SAT-12 -> GW_Paris);
    // one with links out is what a satellite looks like.
    if (!leading_on.empty() && leading_on.size() * 2 > gateways.size()) {
        warnings.push_back(
            std::to_string(leading_on.size()) + " of the " +
            count_of(gateways.size(), "gateway", "gateways") +
            " have links out of them, as satellites do: " + some_of(leading_on) +
            "; the gateway file's Source must be the gateway and Dest the satellite (the row "
            "GW_Paris,SAT-12,830.5 is the link SAT-12 -> GW_Paris): is the file written "
            "satellite first?");
    }
    // The files' roles cannot be told from the graph alone (a user file read as the gateway
    // file gives the same shape turned around), nor from the counts (a network may have more
    // gateways than users), so this reads the names the example and generated networks use.
    const std::size_t users_as_gateways = count_starting(gateways, "UT_");
    const std::size_t gateways_as_users = count_starting(users, "GW_");
    if (users_as_gateways * 2 > gateways.size() || gateways_as_users * 2 > users.size()) {
        warnings.push_back(
            std::string("the gateways look like users and the users like gateways (") +
            std::to_string(users_as_gateways) + " of the " +
            count_of(gateways.size(), "gateway", "gateways") + " are named UT_..., " +
            std::to_string(gateways_as_users) + " of the " +
            count_of(users.size(), "user", "users") +
            " GW_...): are the files in the wrong order? " + kOrder);
    }
    return warnings;
}

}  // namespace satroute
