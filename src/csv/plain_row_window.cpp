#include "csv/plain_row_window.h"

namespace satroute {
namespace {

#if SATROUTE_AVX2
bool detect_avx2() noexcept {
    __builtin_cpu_init();  // this may run before the library's own constructors
    return __builtin_cpu_supports("avx2") != 0;
}

// Read once, before any scan: every scan takes the same branch.
const bool kAvx2 = detect_avx2();
#endif

}  // namespace

bool has_avx2() noexcept {
#if SATROUTE_AVX2
    return kAvx2;
#else
    return false;
#endif
}

void PlainRowWindow::scan(const char* buffer, std::size_t at) {
#if SATROUTE_AVX2
    masks_ = kAvx2 ? plain_masks64_avx2(buffer + at) : plain_masks64(buffer + at);
#else
    masks_ = plain_masks64(buffer + at);
#endif
    base_ = at;
}

}  // namespace satroute
