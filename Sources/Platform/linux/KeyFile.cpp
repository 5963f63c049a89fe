/*
 * Undoes the backslash escapes of key-file text in one pass. The five common escapes always apply;
 * any other escape is either kept as written (desktop entries) or read the WirePlumber way.
 */
#include "Platform/linux/KeyFile.h"

namespace tw {

namespace {
    // What an escape of WirePlumber's keys stands for: \e \o \c, or the escaped character itself.
    char wirePlumberKeyCharacter(char escaped)
    {
        switch (escaped) {
        case 'e': return '=';
        case 'o': return '[';
        case 'c': return ']';
        default: return escaped;
        }
    }
}

std::string keyFileUnescaped(std::string_view text, KeyFileEscapes escapes)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A text that ends in a single backslash keeps it, since nothing follows for it to escape.
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        // Takes the escaped character here, and the loop's own increment then moves past it. For
        // example, backslash, backslash, s gives a backslash followed by s, not a space.
        const char escaped = text[++i];
        switch (escaped) {
        case 's': plain += ' '; break;
        case 'n': plain += '\n'; break;
        case 't': plain += '\t'; break;
        case 'r': plain += '\r'; break;
        case '\\': plain += '\\'; break;
        default:
            // For WirePlumber, backslash-e becomes '=' and backslash-x becomes x; in desktop
            // values, backslash-x stays as both characters.
            if (escapes == KeyFileEscapes::wirePlumberState) {
                plain += wirePlumberKeyCharacter(escaped);
            } else {
                plain += '\\';
                plain += escaped;
            }
            break;
        }
    }
    return plain;
}

} // namespace tw
