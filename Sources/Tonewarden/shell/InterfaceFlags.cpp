/*
 * Stores the two interface flags in the defaults. Each getter goes through read(), which treats a
 * missing or non-flag value as on, and each setter writes the defaults and then emits its own
 * change signal.
 */
#include "Tonewarden/shell/InterfaceFlags.h"

#include "Platform/Defaults.h"

namespace tw {

InterfaceFlags::InterfaceFlags(Defaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
{
}

bool InterfaceFlags::read(const std::string& key) const
{
    return defaults_.boolValue(key).value_or(true);
}

bool InterfaceFlags::showDuckBanner() const { return read(showDuckBannerKey); }

void InterfaceFlags::setShowDuckBanner(bool show)
{
    // The signal is emitted even when the stored value does not change.
    defaults_.setBool(showDuckBannerKey, show);
    emit showDuckBannerChanged();
}

bool InterfaceFlags::scrollOverRowAdjustsVolume() const { return read(scrollOverRowAdjustsVolumeKey); }

void InterfaceFlags::setScrollOverRowAdjustsVolume(bool adjusts)
{
    defaults_.setBool(scrollOverRowAdjustsVolumeKey, adjusts);
    emit scrollOverRowAdjustsVolumeChanged();
}

} // namespace tw
