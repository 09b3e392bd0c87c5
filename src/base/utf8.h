// UTF-8 decoding and validation for link-file fields, command-line arguments and names.
#pragma once

#include <cstddef>
#include <string_view>

namespace satroute {

// One character decoded: its code point and its length in bytes, 0 when the bytes are not valid
// UTF-8.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the UTF-8 sequence starting at `pos` (pos < text.size()). Rejects overlong forms,
// surrogates, values above U+10FFFF and sequences cut short by the end of `text`.
[[nodiscard]] Decoded decode_utf8(std::string_view text, std::size_t pos) noexcept;

// Length of the longest prefix of `text` that is valid UTF-8 (strict: no overlong forms, no
// surrogates, nothing above U+10FFFF). Equals text.size() exactly when the whole text is valid.
[[nodiscard]] std::size_t utf8_valid_prefix(std::string_view text) noexcept;

// True when every byte is below 0x80.
[[nodiscard]] bool is_ascii(std::string_view text) noexcept;

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) noexcept {
    return utf8_valid_prefix(text) == text.size();
}

}  // namespace satroute
