/*
 * Suggests node names for one the graph does not have. The search walks the nodes in id order,
 * measures an edit distance for those of similar length, keeps the ones within a limit set by the
 * length of the asked name, and returns the nearest as strings. The suffix function then turns
 * that list into text to append to a message.
 */
#include "query/closest_names.h"

#include <algorithm>
#include <cstdint>

#include "base/quote.h"

namespace satroute {
namespace {

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The optimal string alignment distance of `a` and `b` (insertions, deletions, substitutions,
// swaps of neighbours), or more than `limit` once it must exceed it. Three rows of the table.
std::size_t distance(std::string_view a, std::string_view b, std::size_t limit,
                     std::vector<std::size_t> (&rows)[3]) {
    const std::size_t n = b.size();
    for (auto& row : rows)
        row.assign(n + 1, 0);
    std::vector<std::size_t>* before = &rows[0];
    std::vector<std::size_t>* last = &rows[1];
    std::vector<std::size_t>* now = &rows[2];
    for (std::size_t j = 0; j <= n; ++j)
        (*last)[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        (*now)[0] = i;
        std::size_t row_least = i;
        for (std::size_t j = 1; j <= n; ++j) {
            const bool same = folded(a[i - 1]) == folded(b[j - 1]);
            std::size_t best =
                std::min({(*last)[j] + 1, (*now)[j - 1] + 1, (*last)[j - 1] + (same ? 0 : 1)});
            // A swap of neighbours costs one edit on top of the row before last. For "GW_Madird"
            // and "GW_Madrid", i = j = 8 finds "ir" against "ri", so best becomes 0 + 1 where two
            // substitutions would give 2.
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1])) {
                best = std::min(best, (*before)[j - 2] + 1);
            }
            (*now)[j] = best;
            row_least = std::min(row_least, best);
        }
        // Later rows cannot come back under the limit. A row's least is at most one more than that
        // of the row before, so the previous row's least is already `limit` or more, and a swap
        // reaching back to it adds one.
        if (row_least > limit) return limit + 1;
        // Rotates the rows without copying: the oldest becomes the next `now` and is overwritten.
        // The order of the two swaps matters.
        std::swap(before, last);
        std::swap(last, now);
    }
    return (*last)[n];
}

std::size_t edits_allowed(std::size_t length) {
    return length <= 4 ? 1 : length <= 8 ? 2 : 3;
}

}  // namespace

std::vector<std::string> closest_names(const Graph& graph, std::string_view name,
                                       std::size_t most) {
    const std::size_t limit = edits_allowed(name.size());
    std::vector<std::pair<std::size_t, NodeId>> near;
    std::vector<std::size_t> rows[3];
    for (NodeId id = 0; id < graph.size(); ++id) {
        const std::string_view other = graph.name(id);
        const std::size_t longer = std::max(other.size(), name.size());
        // The difference in length is a lower bound on the edits, so the table is skipped. A
        // 9-byte name has limit 3 and is measured only against names of 6 to 12 bytes.
        if (longer - std::min(other.size(), name.size()) > limit) continue;
        const std::size_t edits = distance(name, other, limit, rows);
        // Case is folded in the distance but not here: "gw_madrid" is 0 edits from "GW_Madrid" and
        // is still suggested.
        if (edits <= limit && other != name) near.emplace_back(edits, id);
    }
    std::size_t kept = std::min(most, near.size());
    // Pairs order by edits, then by id, which gives node order among equals. With `most` 0 or
    // nothing near, `kept` is 0 and the loop below never reads near[0].
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(kept), near.end());
    // Only the closest: a name one edit away makes those three away noise.
    while (kept > 1 && near[kept - 1].first > near[0].first)
        --kept;
    std::vector<std::string> names;
    names.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        names.emplace_back(graph.name(near[i].second));
    return names;
}

std::string closest_names_suffix(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string text = names.size() == 1 ? "; the closest name in the network: "
                                         : "; the closest names in the network: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted_for_message(names[i], kShownPathBytes);
    }
    return text;
}

}  // namespace satroute
