/*
 * Reads the application's version and compares dotted version strings as lists of integers.
 * numbers() splits a string at dots and keeps only the pieces that parsePiece() accepts, and
 * isOutdated() compares the two resulting lists place by place.
 */
#include "Tonewarden/shell/VersionCheck.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace tw {

namespace {

// An optional single sign followed by one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> parsePiece(std::string_view piece)
{
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // After one leading sign is removed, the rest must be plain digits, so "-" and "+-5" are
    // rejected.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a minus sign but not a plus sign.
    std::string_view text = piece.front() == '+' ? digits : piece;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A digit run beyond 64 bits reports an out-of-range error, and that piece is dropped.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::int64_t> numbers(std::string_view version)
{
    std::vector<std::int64_t> result;
    size_t start = 0;
    // `<=` lets the piece after the last dot, or a string with no dot, be read. An empty string
    // yields an empty list.
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        size_t end = dot == std::string_view::npos ? version.size() : dot;
        std::string_view piece = version.substr(start, end - start);
        if (!piece.empty()) {
            if (auto value = parsePiece(piece))
                result.push_back(*value);
        }
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return result;
}

} // namespace

std::string VersionCheck::appVersion()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return "0.0.0";
    return version.toStdString();
}

bool VersionCheck::isOutdated(std::string_view current, std::string_view latest)
{
    std::vector<std::int64_t> a = numbers(current);
    std::vector<std::int64_t> b = numbers(latest);
    size_t count = std::max(a.size(), b.size());
    // For "1.2" against "1.2.1", the third place compares 0 with 1, so the result is true. For
    // "1.10" against "1.9", the second place has 10 > 9, so the result is false.
    for (size_t i = 0; i < count; ++i) {
        std::int64_t x = i < a.size() ? a[i] : 0;
        std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y;
    }
    return false;
}

} // namespace tw
