#include "Platform/LocalizedCompare.h"

#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace tw {

namespace {
    // Collators are not thread-safe for use; each thread keeps its own.
    icu::Collator* collator()
    {
        thread_local std::unique_ptr<icu::Collator> instance = [] {
            // The C/POSIX locale maps to en_US_POSIX, whose collation orders by code point and so
            // tells cases apart; it stands for "no preference", so use the language's own order.
            icu::Locale locale = icu::Locale::getDefault();
            if (std::string_view(locale.getVariant()) == "POSIX")
                locale = icu::Locale(locale.getLanguage(), locale.getCountry());
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
            if (U_FAILURE(status) || !made) {
                status = U_ZERO_ERROR;
                made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
            }
            if (made)
                made->setStrength(icu::Collator::SECONDARY);
            return made;
        }();
        return instance.get();
    }
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    if (auto* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        auto result = c->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
            icu::StringPiece(b.data(), int32_t(b.size())), status);
        if (U_SUCCESS(status))
            return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace tw
