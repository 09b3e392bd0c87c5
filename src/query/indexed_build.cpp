/*
 * Builds a network from rows that refer to names by index, going through the gateway, satellite
 * and user rows in that order. Two tables parallel to `names` remember which names were found
 * valid and which node id each one got, so the repeated work per row is an array lookup. Names
 * that no row uses are neither checked nor made nodes. The graph is frozen after the last row and
 * then moved into the network; the first failure ends the build.
 */
#include "query/indexed_build.h"

#include <new>
#include <vector>

#include "base/utf8.h"
#include "graph/graph.h"
#include "graph/link_cost.h"
#include "load/row_adder.h"
#include "query/failure_kinds.h"
#include "query/file_role.h"
#include "query/link_costs_of.h"
#include "query/network_impl.h"

namespace satroute {

std::variant<Network, BuildFailure> build_indexed_network(
    std::span<const std::string_view> names, std::span<const IndexedRow> gateway_rows,
    std::span<const IndexedRow> satellite_rows, std::span<const IndexedRow> user_rows,
    const BuildOptions& options) {
    constexpr NodeId kNone = NameTable::kFull;
    const std::span<const IndexedRow> by_role[] = {gateway_rows, satellite_rows, user_rows};
    const FileRole roles[] = {FileRole::Gateway, FileRole::Satellite, FileRole::User};
    FileRole role = FileRole::Gateway;
    std::uint64_t row_index = 0;
    // Captures by reference, so a failure carries the role and row being worked on at the moment
    // of the call.
    auto fail = [&](BuildFailure::Kind kind) {
        BuildFailure failure;
        failure.kind = kind;
        failure.role = role;
        failure.row = row_index;
        return failure;
    };
    try {
        Graph graph(Capacity::current(), link_costs_of(options.cost, options.lengths));
        const CostRuleKind rule = graph.link_costs().rule;
        std::vector<NodeId> ids(names.size(), kNone);
        std::vector<std::uint8_t> checked(names.size(), 0);  // 1: valid UTF-8
        for (std::size_t r = 0; r < 3; ++r) {
            role = roles[r];
            row_index = 0;
            const bool reverse = LinkRowAdder::reads_backwards(link_file(role));
            for (const IndexedRow& row : by_role[r]) {
                // The builder's checks, in its order: the source's name, then the dest's.
                const std::uint32_t given[] = {row.source, row.dest};
                // Both names are checked before either is interned, so a bad dest is reported
                // ahead of any refusal by the graph.
                for (std::size_t field = 0; field < 2; ++field) {
                    if (checked[given[field]]) continue;
                    const std::string_view name = names[given[field]];
                    const std::size_t valid = utf8_valid_prefix(name);
                    if (valid != name.size()) {
                        BuildFailure failure = fail(BuildFailure::Kind::InvalidUtf8);
                        failure.field = field;
                        failure.valid_up_to = valid;
                        return failure;
                    }
                    checked[given[field]] = 1;
                }
                // The row adder's order: the link's source registered first, then its target.
                const std::uint32_t src = reverse ? row.dest : row.source;
                const std::uint32_t dst = reverse ? row.source : row.dest;
                // The order decides the node ids, since a name gets its id when first met. For a
                // row from a node to itself, the second turn finds the id already set.
                for (const std::uint32_t at : {src, dst}) {
                    if (ids[at] != kNone) continue;
                    NodeId id = 0;
                    if (const GraphStatus status = graph.intern(names[at], id);
                        status != GraphStatus::Ok)
                        return fail(build_failure_kind(status));
                    ids[at] = id;
                }
                // Marks go by the link's direction, not by the row's columns: in rows read
                // backwards `dst` is the row's source, which is how a gateway row's source gets
                // the gateway mark.
                if (role == FileRole::User) graph.mark(ids[src], Graph::kUser);
                if (role == FileRole::Gateway) graph.mark(ids[dst], Graph::kGateway);
                const Cost cost = link_cost(rule, row.range, row.range, names[dst]);
                if (const GraphStatus status = graph.add_link(ids[src], ids[dst], cost, row.range);
                    status != GraphStatus::Ok)
                    return fail(build_failure_kind(status));
                // Counted only once the row is in, so a failure names the failing row from 0.
                // Memory that runs out in freeze() is reported with the user role and an index one
                // past its last row.
                ++row_index;
            }
        }
        graph.freeze();
        return NetworkAccess::make(std::move(graph));
    } catch (const std::bad_alloc&) {
        return fail(BuildFailure::Kind::OutOfMemory);
    }
}

}  // namespace satroute
