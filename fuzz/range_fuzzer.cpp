// parse_range on arbitrary text, against a grammar check of its own and strtod's correctly
// rounded conversion in the C locale.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "rows/range.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// `text` equals `word` (lowercase letters) in any mix of case.
bool is_word(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        if (c != word[i] && c != word[i] - ('a' - 'A')) return false;
    }
    return true;
}

// The number syntax as a table-free state machine:
//   [+-]? ( inf | infinity | nan )                      (any case)
//   [+-]? ( D+ | D+ '.' D* | '.' D+ ) ( [eE] [+-]? D+ )?
bool well_formed(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::string_view rest = text.substr(at);
    if (is_word(rest, "inf") || is_word(rest, "infinity") || is_word(rest, "nan")) return true;

    enum State { kStart, kInt, kPointNoDigits, kFraction, kExpMark, kExpSign, kExp };
    State state = kStart;
    for (const char c : rest) {
        const bool d = is_digit(c);
        const bool e = c == 'e' || c == 'E';
        const bool sign = c == '+' || c == '-';
        switch (state) {
            case kStart:
                if (d) {
                    state = kInt;
                } else if (c == '.') {
                    state = kPointNoDigits;
                } else {
                    return false;
                }
                break;
            case kInt:
                if (d) {
                } else if (c == '.') {
                    state = kFraction;  // "5." has its digit already
                } else if (e) {
                    state = kExpMark;
                } else {
                    return false;
                }
                break;
            case kPointNoDigits:
                if (!d) return false;
                state = kFraction;
                break;
            case kFraction:
                if (d) {
                } else if (e) {
                    state = kExpMark;
                } else {
                    return false;
                }
                break;
            case kExpMark:
                if (sign) {
                    state = kExpSign;
                } else if (d) {
                    state = kExp;
                } else {
                    return false;
                }
                break;
            case kExpSign:
                if (!d) return false;
                state = kExp;
                break;
            case kExp:
                if (!d) return false;
                break;
        }
    }
    return state == kInt || state == kFraction || state == kExp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // strtod reads "." as the decimal point only in the C locale, which nothing here changes.
    static const bool c_locale = std::strcmp(std::setlocale(LC_NUMERIC, nullptr), "C") == 0;
    FUZZ_CHECK(c_locale, "the numeric locale is not C");

    const std::string_view text = fuzz::as_text(data, size);
    const satroute::RangeParse parsed = satroute::parse_range(text);
    const bool accepted = well_formed(text);

    switch (parsed.status) {
        case satroute::RangeStatus::Empty:
            FUZZ_CHECK(text.empty(), "Empty for \"%s\"", fuzz::shown(text).c_str());
            return 0;
        case satroute::RangeStatus::Invalid:
            FUZZ_CHECK(!text.empty(), "Invalid for the empty text");
            FUZZ_CHECK(!accepted, "rejected a number: \"%s\"", fuzz::shown(text).c_str());
            return 0;
        case satroute::RangeStatus::Ok:
            break;
    }
    FUZZ_CHECK(accepted, "accepted text that is not a number: \"%s\"", fuzz::shown(text).c_str());

    // Well-formed text holds no NUL, so the C string is the whole text; strtod takes the "+".
    const std::string copy(text);
    char* end = nullptr;
    const double expected = std::strtod(copy.c_str(), &end);
    FUZZ_CHECK(end == copy.c_str() + copy.size(), "strtod stopped early on \"%s\"",
               fuzz::shown(text).c_str());
    FUZZ_CHECK(fuzz::same_double(parsed.value, expected), "\"%s\": parse_range %a, strtod %a",
               fuzz::shown(text).c_str(), parsed.value, expected);
    return 0;
}
