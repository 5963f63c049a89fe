#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Small text helpers shared by the browser scripts and the parsing of their answers.
namespace ScriptText {

    // The pieces of `text` between separators, empty pieces dropped.
    std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);

    // `text` with every occurrence of `target` replaced.
    std::string replacingAll(std::string text, std::string_view target, std::string_view replacement);

    // A base-10 integer with an optional sign and nothing else around it; absent for an empty
    // text, other characters or a number that does not fit in 64 bits.
    std::optional<std::int64_t> parseInteger(std::string_view text);

    // `text` without leading and trailing white space and line breaks (any Unicode ones).
    std::string trimmingWhitespace(std::string_view text);

} // namespace ScriptText

} // namespace tw
