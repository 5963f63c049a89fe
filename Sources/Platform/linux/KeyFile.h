#pragma once

#include <string>
#include <string_view>

namespace tw {

// Which escapes a key file's text uses. Every key file (desktop entries, GLib's key files,
// WirePlumber's state file) escapes a string value's leading space, newline, tab, carriage
// return and backslash as \s \n \t \r \\.
enum class KeyFileEscapes {
    // Desktop entries: an escape the format does not define is kept as written, backslash and
    // all, for the reader of the value (the Exec key's quoting takes its own \" \` \$ after).
    values,
    // WirePlumber's state file: its keys escape '=', '[' and ']' as \e \o \c besides, and any
    // other escaped character stands for itself.
    wirePlumberState,
};

// `text` (a key or a value) with its escapes undone; a backslash at its end stays.
std::string keyFileUnescaped(std::string_view text, KeyFileEscapes escapes);

} // namespace tw
