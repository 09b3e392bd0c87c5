// Networks built from rows in memory, by the link files' rules (load/row_adder.h).
#include <new>
#include <optional>
#include <string>

#include "base/utf8.h"
#include "graph/graph.h"
#include "load/row_adder.h"
#include "query/failure_kinds.h"
#include "query/file_role.h"
#include "query/link_costs_of.h"
#include "query/network_impl.h"
#include "satroute/satroute.h"

namespace satroute {

namespace {

// The result indexes `rows`, which has three slots, so a role's underlying value must stay within
// 0 to 2.
std::size_t role_index(FileRole role) {
    return static_cast<std::size_t>(role);
}

}  // namespace

struct NetworkBuilder::Impl {
    explicit Impl(const BuildOptions& options)
        : graph(Capacity::current(), link_costs_of(options.cost, options.lengths)) {}

    // Declared before `adder`, which is made from it, so that the adder is destroyed first.
    Graph graph;
    // The rules' state for the role of the rows being added; made anew when the role changes.
    std::optional<LinkRowAdder> adder;
    // Says something about `adder` only while there is one; before the first row it is just the
    // role that build() would report.
    FileRole adder_role = FileRole::Gateway;
    // Rows added so far, by role. The count goes on when a role is left and taken up again.
    std::uint64_t rows[3] = {0, 0, 0};
    std::optional<BuildFailure> failed;

    // Records the failure, which ends the building. The failing row is not counted yet, so its
    // number is zero-based within its role: after two good gateway rows, a bad third is row 2.
    BuildFailure fail(BuildFailure::Kind kind, FileRole role) {
        BuildFailure failure;
        failure.kind = kind;
        failure.role = role;
        failure.row = rows[role_index(role)];
        failed = failure;
        return failure;
    }

    std::optional<BuildFailure> add(FileRole role, std::string_view source, std::string_view dest,
                                    double range, double value) {
        // The first failure sticks: later rows are not looked at, and the caller gets that failure
        // again.
        if (failed) return failed;
        // Names from memory have not been through a reader's check: they are checked here.
        const std::string_view names[] = {source, dest};
        for (std::size_t field = 0; field < 2; ++field) {
            // A valid name gives its whole length. For the three bytes 'a', 'b', 0xFF the prefix
            // is 2, not 3, so the row fails with valid_up_to 2. The source goes first and is the
            // one reported when both are bad.
            const std::size_t valid = utf8_valid_prefix(names[field]);
            if (valid != names[field].size()) {
                BuildFailure failure = fail(BuildFailure::Kind::InvalidUtf8, role);
                failure.field = field;
                failure.valid_up_to = valid;
                // fail() stored its copy before the field and offset were known; without this,
                // build() would report the failure without them.
                failed = failure;
                return failure;
            }
        }
        try {
            if (!adder || adder_role != role) {
                adder.emplace(graph, link_file(role),
                              LinkRowAdder::reads_backwards(link_file(role)));
                // Set only once the new adder exists, so the two stay in step if making it throws.
                adder_role = role;
            }
            if (const GraphStatus status = adder->add(source, dest, range, value);
                status != GraphStatus::Ok) {
                return fail(build_failure_kind(status), role);
            }
        } catch (const std::bad_alloc&) {
            return fail(BuildFailure::Kind::OutOfMemory, role);
        }
        // Only a row that went in is counted; fail() relies on this.
        ++rows[role_index(role)];
        return std::nullopt;
    }
};

std::string BuildFailure::describe() const {
    std::string text = std::string(role_name(role)) + " row " + std::to_string(row) + ": ";
    switch (kind) {
        case Kind::InvalidUtf8:
            return text + (field == 0 ? "the source" : "the dest") +
                   " is not valid UTF-8 (valid up to byte " + std::to_string(valid_up_to) + ")";
        case Kind::TooManyNodes:
            return text + "the network has more nodes than this program can hold (" +
                   std::to_string(NameTable::kMaxNames) + ")";
        case Kind::TooManyLinks:
            return text + "the network has more links than this program can hold (" +
                   std::to_string(Graph::kMaxLinks) + ")";
        case Kind::OutOfMemory:
            break;
    }
    return text + "out of memory while adding the row";
}

NetworkBuilder::NetworkBuilder() : NetworkBuilder(BuildOptions{}) {}
// Impl is made from the kept options, as the parameter has been moved from by then. They are kept
// for the fresh Impl that add() or build() may need later.
NetworkBuilder::NetworkBuilder(BuildOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>(options_)) {}
NetworkBuilder::NetworkBuilder(NetworkBuilder&&) noexcept = default;
NetworkBuilder& NetworkBuilder::operator=(NetworkBuilder&&) noexcept = default;
// Defined here, where Impl is complete, because unique_ptr must be able to delete it.
NetworkBuilder::~NetworkBuilder() = default;

std::optional<BuildFailure> NetworkBuilder::add(FileRole role, std::string_view source,
                                                std::string_view dest, double range, double value) {
    if (!impl_) impl_ = std::make_unique<Impl>(options_);  // built or moved from: empty again
    return impl_->add(role, source, dest, range, value);
}

// Stops at the first failure; the rows before it stay added and counted. An empty span gives no
// failure, even after an earlier one, which build() still returns.
std::optional<BuildFailure> NetworkBuilder::add(FileRole role, std::span<const LinkRow> rows) {
    if (!impl_) impl_ = std::make_unique<Impl>(options_);
    for (const LinkRow& row : rows) {
        if (auto failure = impl_->add(role, row.source, row.dest, row.range, row.value))
            return failure;
    }
    return std::nullopt;
}

std::uint64_t NetworkBuilder::rows(FileRole role) const noexcept {
    return impl_ ? impl_->rows[role_index(role)] : 0;
}

std::variant<Network, BuildFailure> NetworkBuilder::build() && {
    if (!impl_) impl_ = std::make_unique<Impl>(options_);
    if (impl_->failed) return *impl_->failed;
    // From here the builder is empty, whether or not the rest succeeds. After an earlier failure
    // this is not reached, so building again returns the same failure.
    const std::unique_ptr<Impl> impl = std::move(impl_);
    try {
        impl->adder.reset();
        impl->graph.freeze();
        return Network(std::make_unique<Network::Impl>(std::move(impl->graph)));
    } catch (const std::bad_alloc&) {
        BuildFailure failure;
        failure.role = impl->adder_role;
        // No single row is at fault, so this is the count of the last role's rows: 5 after five
        // users.
        failure.row = impl->rows[role_index(impl->adder_role)];
        return failure;
    }
}

std::variant<Network, BuildFailure> build_network(std::span<const LinkRow> gateways,
                                                  std::span<const LinkRow> satellites,
                                                  std::span<const LinkRow> users) {
    return build_network(gateways, satellites, users, BuildOptions{});
}

std::variant<Network, BuildFailure> build_network(std::span<const LinkRow> gateways,
                                                  std::span<const LinkRow> satellites,
                                                  std::span<const LinkRow> users,
                                                  const BuildOptions& options) {
    // Also catches what the builder throws outside its own handlers, such as when making its Impl.
    try {
        NetworkBuilder builder(options);
        if (auto failure = builder.add(FileRole::Gateway, gateways)) return *failure;
        if (auto failure = builder.add(FileRole::Satellite, satellites)) return *failure;
        if (auto failure = builder.add(FileRole::User, users)) return *failure;
        return std::move(builder).build();
    } catch (const std::bad_alloc&) {
        return BuildFailure{};  // the builder itself could not be made
    }
}

}  // namespace satroute
