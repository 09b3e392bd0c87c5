// The graph's refusal of a row (a GraphStatus other than Ok) as the load error it makes: the one
// place the load layer maps the graph's statuses to its own kinds.
#pragma once

#include "graph/graph.h"
#include "rows/load_error.h"

namespace satroute {

// The load error kind of a row that `status`, a failure, refused.
[[nodiscard]] constexpr LoadErrorKind load_error_kind(GraphStatus status) noexcept {
    switch (status) {
        case GraphStatus::TooManyNodes:
            return LoadErrorKind::TooManyNodes;
        case GraphStatus::TooManyLinks:
            return LoadErrorKind::TooManyLinks;
        case GraphStatus::OutOfMemory:
            return LoadErrorKind::OutOfMemory;
        case GraphStatus::Ok:
        case GraphStatus::Interrupted:  // an append's, which the split load reports as a read
            break;                      // no row refused: never asked
    }
    return LoadErrorKind::OutOfMemory;
}

// Whether a load error of `kind` comes from the graph as a whole (its limits, its memory) rather
// than from the row's own bytes: a part of a file loaded apart cannot tell such an error alone.
[[nodiscard]] constexpr bool is_graph_error(LoadErrorKind kind) noexcept {
    switch (kind) {
        case LoadErrorKind::TooManyNodes:
        case LoadErrorKind::TooManyLinks:
        case LoadErrorKind::OutOfMemory:
            return true;
        case LoadErrorKind::ReadFailure:
        case LoadErrorKind::InvalidUtf8:
        case LoadErrorKind::FieldCount:
        case LoadErrorKind::DecodeFailure:
            return false;
    }
    return false;
}

}  // namespace satroute
