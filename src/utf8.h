// UTF-8 validation for link-file fields and command-line arguments.
#pragma once

#include <cstddef>
#include <string_view>

namespace satroute {

// Length of the longest prefix of `text` that is valid UTF-8 (strict: no overlong forms, no
// surrogates, nothing above U+10FFFF). Equals text.size() exactly when the whole text is valid.
[[nodiscard]] std::size_t utf8_valid_prefix(std::string_view text) noexcept;

// True when every byte is below 0x80.
[[nodiscard]] bool is_ascii(std::string_view text) noexcept;

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) noexcept {
    return utf8_valid_prefix(text) == text.size();
}

}  // namespace satroute
