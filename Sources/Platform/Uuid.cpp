/*
 * Wraps libuuid: random fills the 16 bytes in place, parse checks the 36-character length before
 * libuuid validates the text, and string writes the upper-case form.
 */
#include "Platform/Uuid.h"

#include <uuid/uuid.h>

namespace tw {

Uuid Uuid::random()
{
    Uuid uuid;
    uuid_generate_random(uuid.bytes_.data());
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::string terminated(text);
    Uuid uuid;
    if (uuid_parse(terminated.c_str(), uuid.bytes_.data()) != 0)
        return std::nullopt;
    return uuid;
}

std::string Uuid::string() const
{
    char text[37];
    uuid_unparse_upper(bytes_.data(), text);
    return std::string(text, 36);
}

} // namespace tw
