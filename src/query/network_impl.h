// What a Network holds: the graph, shared with the trees made from it, and the search's work
// spaces. For the library's files that make networks (the file loader, the builder of rows).
#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "graph/graph.h"
#include "query/network_core.h"
#include "satroute/satroute.h"
#include "search/search.h"

namespace satroute {

struct Network::Impl {
    explicit Impl(Graph loaded) : core(std::make_shared<const NetworkCore>(std::move(loaded))) {}

    std::shared_ptr<const NetworkCore> core;  // shared with the trees made from it
    const Graph& graph = core->graph();

    // Work spaces of finished searches, for the next ones: a search takes one (or makes one when
    // all are in use by other threads) and gives it back when done. A few are kept; the work
    // spaces of a burst of concurrent searches beyond those are released as the searches end.
    static constexpr std::size_t kSpareWorkspaces = 4;
    std::mutex spare_mutex;
    std::vector<std::unique_ptr<SearchWorkspace>> spare;

    class Lease {
      public:
        explicit Lease(Impl& impl) : impl_(impl) {
            {
                const std::lock_guard lock(impl_.spare_mutex);
                if (!impl_.spare.empty()) {
                    workspace_ = std::move(impl_.spare.back());
                    impl_.spare.pop_back();
                }
            }
            if (!workspace_) workspace_ = std::make_unique<SearchWorkspace>();
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            const std::lock_guard lock(impl_.spare_mutex);
            if (impl_.spare.size() >= kSpareWorkspaces) return;
            try {
                impl_.spare.push_back(std::move(workspace_));
            } catch (const std::bad_alloc&) {
                // No room to keep it: the work space goes, and a later search makes another.
            }
        }
        SearchWorkspace& operator*() const { return *workspace_; }

      private:
        Impl& impl_;
        std::unique_ptr<SearchWorkspace> workspace_;
    };
};

// The library's other ways of making a Network than NetworkBuilder and load_network (the
// builder of rows by index).
struct NetworkAccess {
    static Network make(Graph graph) {
        return Network(std::make_unique<Network::Impl>(std::move(graph)));
    }
};

}  // namespace satroute
