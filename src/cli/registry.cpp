#include "cli/registry.h"

namespace satroute {

NodeRegistry& NODES() {
    // Never destroyed: the registry lives until the process ends, and tearing down millions of
    // entries at exit would only cost time.
    static NodeRegistry* const registry = new NodeRegistry;
    return *registry;
}

}  // namespace satroute
