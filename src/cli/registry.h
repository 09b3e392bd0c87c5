// The command line's node registry: one process-wide graph behind a lock.
#pragma once

#include <mutex>
#include "graph/graph.h"

namespace satroute {

// The registry behind its lock. The lock is not re-entrant: never take it while holding it.
class NodeRegistry {
  public:
    // Holds the lock for as long as it lives.
    class Guard {
      public:
        explicit Guard(NodeRegistry& registry) : lock_(registry.mutex_), graph_(registry.graph_) {}
        Graph* operator->() const { return &graph_; }
        Graph& operator*() const { return graph_; }

      private:
        std::unique_lock<std::mutex> lock_;
        Graph& graph_;
    };

    [[nodiscard]] Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    Graph graph_;
};

// The process-wide registry, created empty on first use and alive until the process ends.
[[nodiscard]] NodeRegistry& NODES();

}  // namespace satroute
