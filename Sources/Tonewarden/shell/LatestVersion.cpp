/*
 * Holds the latest known version and compares it with the running one; setValue() replaces it and
 * emits changed even for an equal value.
 */
#include "Tonewarden/shell/LatestVersion.h"

#include "Tonewarden/shell/VersionCheck.h"

namespace tw {

LatestVersion::LatestVersion(QObject* parent)
    : QObject(parent)
{
}

void LatestVersion::setValue(std::optional<std::string> version)
{
    value_ = std::move(version);
    emit changed();
}

bool LatestVersion::isNewerKnown() const
{
    // An unknown latest version gives false without any comparison.
    return value_ && VersionCheck::isOutdated(VersionCheck::appVersion(), *value_);
}

} // namespace tw
