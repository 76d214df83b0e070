// Numbers read from text the one way the system reads them: the whole text,
// nothing before or after, in the C locale's form. Internal: not installed.
#pragma once

#include <charconv>
#include <string_view>

namespace platform::detail {

// True when text is, all of it, a number of T's type (from_chars: integers
// in decimal; doubles also NaN, inf and infinity), then in value.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && err == std::errc() && end == text.data() + text.size();
}

}  // namespace platform::detail
