/*
 * Text helpers with no state: splitting on one byte, replacing substrings, parsing signed base-10
 * integers with from_chars, and trimming Unicode white space at both ends of UTF-8 text with ICU's
 * UTF-8 macros.
 */
#include "Tonewarden/integrations/ScriptText.h"

#include <charconv>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tw::ScriptText {

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // Using <= lets the loop look at the piece after a trailing separator; "a,,b," split on ','
    // gives "a" and "b", and the empty pieces are dropped.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string replacingAll(std::string text, std::string_view target, std::string_view replacement)
{
    if (target.empty())
        return text;
    // The search resumes after the inserted replacement, so a replacement containing the target is
    // not expanded again: "a" with a→aa gives "aa".
    for (size_t at = text.find(target); at != std::string::npos;
         at = text.find(target, at + replacement.size()))
        text.replace(at, target.size(), replacement);
    return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    // from_chars takes a leading minus only; one plus is allowed too, but never two signs.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    // "+5" gives 5 and "-5" gives -5, while "+-5", "++5" and "+" give none.
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-'))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Trailing characters, as in "12a", or a value outside 64 bits give none.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string trimmingWhitespace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        // An invalid UTF-8 sequence gives a negative c and stops trimming there.
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        // Steps back one code point at a time without passing start, so trimming from the end
        // stops where trimming from the front did.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return std::string(text.substr(size_t(start), size_t(end - start)));
}

} // namespace tw::ScriptText
