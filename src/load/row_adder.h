// The rules that turn a link row (source, target, range) into a link of the graph, shared by the
// file loader and the builder of networks from rows in memory.
//
// A row of the gateway file is read backwards: "GW,SAT,range" gives the link SAT -> GW. Every
// row adds a link, a repeated one too. Its source and target are registered in that order when
// new (node order is the order names are first met); its cost is the range times the weight of
// the target's class. The Source names of the gateway and user rows are marked as gateways and
// users. The graph's cost rule (link_cost.h) gives the link's cost; the Range goes with it, kept
// when the graph keeps Ranges.
#pragma once

#include <string>
#include <string_view>

#include "graph/graph.h"
#include "graph/link_cost.h"
#include "graph/name_table.h"
#include "load/link_file.h"

namespace satroute {

class LinkRowAdder {
  public:
    // `reverse`: the row's Source and Dest swap roles, as in the gateway rows (reads_backwards).
    LinkRowAdder(Graph& graph, LinkFile role, bool reverse)
        : graph_(graph), role_(role), reverse_(reverse) {}

    // Whether the rows of that role are read backwards: the gateway rows.
    [[nodiscard]] static constexpr bool reads_backwards(LinkFile role) noexcept {
        return role == LinkFile::Gateway;
    }

    // Adds the link of one row (its fields as they are in the row, before any reversal); `value`
    // is the row's cost column, read under CostRuleKind::Column only. On a failure nothing of
    // the row's link is added, though a new name may have been registered.
    [[nodiscard]] GraphStatus add(std::string_view source, std::string_view dest, double range,
                                  double value = 0.0) {
        const bool weighted = graph_.link_costs().rule == CostRuleKind::Weighted;
        if (graph_.stores_ranges()) {
            return weighted ? add<true, true>(source, dest, range, value)
                            : add<false, true>(source, dest, range, value);
        }
        return weighted ? add<true, false>(source, dest, range, value)
                        : add<false, false>(source, dest, range, value);
    }

    // The same, for a loop over many rows made once for each kind of graph: `kWeighted` says
    // that the graph's rule is CostRuleKind::Weighted, `kRanges` that it stores Ranges.
    template <bool kWeighted, bool kRanges>
    [[nodiscard, gnu::always_inline]] GraphStatus add(std::string_view source,
                                                      std::string_view dest, double range,
                                                      double value) {
        const std::string_view src = reverse_ ? dest : source;
        const std::string_view dst = reverse_ ? source : dest;
        const Cost cost = kWeighted ? cost_into(range, dst)
                                    : link_cost(graph_.link_costs().rule, range, value, dst);

        // Rows of one source often come together (a user's links): the source's id is kept
        // between rows, with what tells its name (a file row's text goes with the next read).
        if (!is_last_source(src)) {
            if (auto status = graph_.intern(src, last_source_id_); status != GraphStatus::Ok) {
                last_size_ = kNoSource;
                return status;
            }
            keep_last_source(src);
            if (role_ == LinkFile::User) graph_.mark(last_source_id_, Graph::kUser);
        }
        NodeId to = 0;
        if (auto status = graph_.intern(dst, to); status != GraphStatus::Ok) return status;
        if (role_ == LinkFile::Gateway)
            graph_.mark(reverse_ ? to : last_source_id_, Graph::kGateway);
        return graph_.add_link<kRanges>(last_source_id_, to, cost, range);
    }

  private:
    // Names of at most this many bytes are told apart by their size and words
    // (name_bytes::words_of); longer ones by their bytes.
    static constexpr std::size_t kWordsTell = 16;
    static constexpr std::size_t kNoSource = ~std::size_t{0};

    [[nodiscard, gnu::always_inline]] bool is_last_source(std::string_view src) const {
        if (src.size() != last_size_) return false;
        if (src.size() > kWordsTell) return same_name(src, last_source_);
        const name_bytes::Words words = name_bytes::words_of(src);
        return words.first == last_words_.first && words.last == last_words_.last;
    }
    void keep_last_source(std::string_view src) {
        if (src.size() > kWordsTell) {
            last_source_.assign(src);
        } else {
            last_words_ = name_bytes::words_of(src);
        }
        last_size_ = src.size();
    }

    Graph& graph_;
    LinkFile role_;
    bool reverse_;
    std::size_t last_size_ = kNoSource;  // kNoSource before the first row
    name_bytes::Words last_words_;
    std::string last_source_;  // a long source name
    NodeId last_source_id_ = 0;
};

}  // namespace satroute
