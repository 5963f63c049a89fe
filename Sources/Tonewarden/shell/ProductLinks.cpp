/*
 * Builds the download and feedback links from two stored settings, falling back to the built-in
 * defaults, and hands a link out only when isOpenable accepts it.
 */
#include "Tonewarden/shell/ProductLinks.h"

#include "Platform/Defaults.h"

#include <QUrl>

namespace tw {

ProductLinks::ProductLinks(const Defaults& defaults)
    : defaults_(defaults)
{
}

std::string ProductLinks::webBase() const
{
    return defaults_.stringValue(webBaseKey).value_or(defaultWebBase);
}

std::string ProductLinks::feedbackAddress() const
{
    return defaults_.stringValue(feedbackAddressKey).value_or(defaultFeedbackAddress);
}

std::optional<std::string> ProductLinks::downloadURL() const
{
    std::string base = webBase();
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    std::string url = base + "/download";
    if (!isOpenable(url))
        return std::nullopt;
    return url;
}

std::optional<std::string> ProductLinks::feedbackURL() const
{
    std::string url = "mailto:" + feedbackAddress();
    if (!isOpenable(url))
        return std::nullopt;
    return url;
}

bool ProductLinks::isOpenable(const std::string& url)
{
    // In StrictMode a malformed string is refused as invalid.
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    QString scheme = parsed.scheme().toLower();
    if (scheme == "https" || scheme == "http")
        return !parsed.host().isEmpty();
    // For mailto the address is the path, so an empty feedback address fails the '@' check.
    if (scheme == "mailto")
        return parsed.path().contains('@');
    // Any other scheme, or none at all as in a relative address, is refused.
    return false;
}

} // namespace tw
