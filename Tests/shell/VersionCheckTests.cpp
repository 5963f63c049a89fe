#include "Tonewarden/shell/VersionCheck.h"

#include <gmock/gmock.h>

#include <QCoreApplication>

namespace tw {
namespace {

struct VersionCase {
    const char* current;
    const char* latest;
    bool outdated;
};

class VersionComparison : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionComparison, ComparesNumbersPlaceByPlace)
{
    const VersionCase& c = GetParam();
    EXPECT_EQ(VersionCheck::isOutdated(c.current, c.latest), c.outdated)
        << "current \"" << c.current << "\", latest \"" << c.latest << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, VersionComparison,
    ::testing::Values(
        VersionCase { "1.2.9", "1.3.0", true },
        VersionCase { "1.3.0", "1.3", false }, // missing places count as 0
        VersionCase { "1.3", "1.3.0", false },
        VersionCase { "2.0", "10.0", true }, // numbers, not text
        VersionCase { "1.2.3-beta", "1.2.3", true }, // "3-beta" is dropped: 1.2 < 1.2.3
        VersionCase { "V1.2", "1.2", false }, // "V1" is dropped: 2 > 1
        VersionCase { "1.2b.4", "1.3", false }, // compares as 1.4
        VersionCase { "-1", "0", true }, // signed
        VersionCase { "+2", "2", false },
        VersionCase { "", "", false },
        VersionCase { "x.y", "beta", false },
        VersionCase { "", "0.0.1", true },
        VersionCase { "1..2", "1.2", false }, // empty pieces are dropped
        VersionCase { ".1.2.", "1.3", true },
        VersionCase { "1.+-2", "1.0", false }, // one sign at most: "+-2" is dropped
        VersionCase { "1.+", "1.1", true }, // a sign alone is dropped
        VersionCase { "1. 2", "1.1", true }, // " 2" is dropped: 1 < 1.1
        VersionCase { "99999999999999999999.5", "6", true }, // overflowing piece dropped: 5 < 6
        VersionCase { "-9223372036854775808", "0", true }, // the smallest 64-bit value still converts
        VersionCase { "0.0.0", "0.0.1", true }));

TEST(VersionCheck, AppVersionIsTheApplicationsVersionOrZeros)
{
    QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(VersionCheck::appVersion(), "0.0.0");
    EXPECT_TRUE(VersionCheck::isOutdated(VersionCheck::appVersion(), "0.1"));

    QCoreApplication::setApplicationVersion("1.4.2");
    EXPECT_EQ(VersionCheck::appVersion(), "1.4.2");
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
} // namespace tw
