/*
 * Builds the one-line summaries for profile tiles and the active-profile card. relativePhrase
 * turns a date's distance from now into a localized phrase with ICU's RelativeDateTimeFormatter.
 * It picks the first unit in a table of average calendar lengths whose bound exceeds the distance
 * and truncates to whole units. It then formats in the current Qt locale, and when ICU reports a
 * failure it logs and falls back to a plain English phrase.
 */
#include "Tonewarden/mainwindow/ProfileSummary.h"

#include "Platform/Logger.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CountText.h"

#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace tw {

namespace {

const QString middleDot = QString::fromUtf8(" \u00B7 ");

struct UnitStep {
    double seconds; // the unit's length
    double below; // the unit is used while the distance is under this many seconds
    URelativeDateTimeUnit unit;
};

// Calendar units by their average lengths: good enough for a phrase that names one unit.
constexpr UnitStep steps[] = {
    { 1, 60, UDAT_REL_UNIT_SECOND },
    { 60, 3600, UDAT_REL_UNIT_MINUTE },
    { 3600, 86400, UDAT_REL_UNIT_HOUR },
    { 86400, 7 * 86400, UDAT_REL_UNIT_DAY },
    { 7 * 86400, 30.436875 * 86400, UDAT_REL_UNIT_WEEK },
    { 30.436875 * 86400, 365.2425 * 86400, UDAT_REL_UNIT_MONTH },
    { 365.2425 * 86400, INFINITY, UDAT_REL_UNIT_YEAR },
};

// English-only phrase for when ICU fails. names is indexed by the enum's numeric value, so it
// follows URelativeDateTimeUnit's order from year to second, and any later unit reads as "second".
// For example, count -2 with the hour unit gives countText(2, "hour") followed by " ago".
QString plainFallback(double count, URelativeDateTimeUnit unit)
{
    static const char* const names[] = { "year", "quarter", "month", "week", "day", "hour", "minute", "second" };
    const auto index = static_cast<std::size_t>(unit);
    const QString name = index < std::size(names) ? names[index] : "second";
    // The sign is dropped here and only chooses between the " ago" suffix and the "in " prefix.
    const auto whole = static_cast<long long>(std::fabs(count));
    const QString body = countText(whole, name);
    return count < 0 ? body + " ago" : "in " + body;
}

} // namespace

QString ProfileSummary::tile(const Profile& profile, Date now)
{
    return countText(static_cast<std::int64_t>(profile.apps.size()), "app") + middleDot
        + relativePhrase(profile.updatedAt, now);
}

QString ProfileSummary::card(const Profile& profile, Date now)
{
    return countText(static_cast<std::int64_t>(profile.apps.size()), "app") + middleDot + "updated "
        + relativePhrase(profile.updatedAt, now);
}

QString ProfileSummary::relativePhrase(Date date, Date now)
{
    double distance = date.secondsSince(now);
    // A NaN or infinite distance is treated as zero, which lands on the seconds unit with a count
    // of 0.
    if (!std::isfinite(distance))
        distance = 0;
    const double magnitude = std::fabs(distance);
    const UnitStep* step = &steps[0];
    // The loop stops at the first unit whose bound exceeds the magnitude. The year bound is
    // infinite, so step always ends on a valid unit. For example, 400000 s is past the seconds,
    // minutes and hours bounds, stops at days (under 604800), and 400000 / 86400 = 4.63 truncates
    // to 4.
    for (const auto& candidate : steps) {
        step = &candidate;
        if (magnitude < candidate.below)
            break;
    }
    // Whole units only, toward zero: 2 h 50 min ago is "2 hours ago".
    const double count = std::trunc(distance / step->seconds);

    static const Logger logger("ProfileSummary");
    UErrorCode status = U_ZERO_ERROR;
    // The formatter is built on each call from Qt's current locale name, so a locale change shows
    // in the next phrase produced.
    const icu::Locale locale(QLocale().name().toStdString().c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        logger.error(std::string("relative date formatter unavailable: ") + u_errorName(status));
        return plainFallback(count, step->unit);
    }
    icu::UnicodeString text;
    // This turns a truncated negative zero (a past distance under one unit) into plain 0.0 before
    // ICU sees it.
    formatter.format(count == 0 ? 0.0 : count, step->unit, text, status);
    if (U_FAILURE(status)) {
        logger.error(std::string("relative date formatting failed: ") + u_errorName(status));
        return plainFallback(count, step->unit);
    }
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

} // namespace tw
