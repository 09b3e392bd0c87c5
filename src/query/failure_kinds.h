// The lower layers' failure kinds as the public ones: the one place each is mapped. A load error
// (rows/load_error.h) becomes a LoadFailure::Kind, a graph's refusal of a built row
// (graph/graph.h) a BuildFailure::Kind. The switches name every kind, so a kind added below
// without a public one is a compiler warning here.
#pragma once

#include "graph/graph.h"
#include "rows/load_error.h"
#include "satroute/failures.h"

namespace satroute {

[[nodiscard]] constexpr LoadFailure::Kind load_failure_kind(LoadErrorKind kind) noexcept {
    switch (kind) {
        case LoadErrorKind::ReadFailure:
            return LoadFailure::Kind::Read;
        case LoadErrorKind::InvalidUtf8:
            return LoadFailure::Kind::InvalidUtf8;
        case LoadErrorKind::FieldCount:
            return LoadFailure::Kind::FieldCount;
        case LoadErrorKind::DecodeFailure:
            return LoadFailure::Kind::Decode;
        case LoadErrorKind::TooManyNodes:
            return LoadFailure::Kind::TooManyNodes;
        case LoadErrorKind::TooManyLinks:
            return LoadFailure::Kind::TooManyLinks;
        case LoadErrorKind::OutOfMemory:
            break;
    }
    return LoadFailure::Kind::OutOfMemory;
}

// The kind of a build whose row `status`, a failure, refused.
[[nodiscard]] constexpr BuildFailure::Kind build_failure_kind(GraphStatus status) noexcept {
    switch (status) {
        case GraphStatus::TooManyNodes:
            return BuildFailure::Kind::TooManyNodes;
        case GraphStatus::TooManyLinks:
            return BuildFailure::Kind::TooManyLinks;
        case GraphStatus::OutOfMemory:
            break;
        case GraphStatus::Ok:
        case GraphStatus::Interrupted:  // only an append says it, and the builder appends none
            break;                      // no failure: never asked
    }
    return BuildFailure::Kind::OutOfMemory;
}

}  // namespace satroute
