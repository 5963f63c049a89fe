#pragma once

#include "Platform/Date.h"
#include "TonewardenCore/Models.h"

#include <QString>

namespace tw {

// The one-line description of a saved profile: how many applications it holds and when it was
// last changed, as a phrase relative to now ("2 hours ago", "yesterday"). Main thread only.
class ProfileSummary {
public:
    // "<n> app(s) · <relative phrase>", as the profile tiles show it.
    static QString tile(const Profile& profile, Date now);
    // "<n> app(s) · updated <relative phrase>", as the active-profile card shows it.
    static QString card(const Profile& profile, Date now);
    // The date relative to now in the current locale, in words with named forms where the
    // language has them ("yesterday", "now") and the largest unit that fits.
    static QString relativePhrase(Date date, Date now);
};

} // namespace tw
