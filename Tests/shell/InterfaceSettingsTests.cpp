/*
 * Checks how interface flags, product links and the latest-version check read and write their
 * values through the fixture's defaults store. Flags default to on. Links are built from stored
 * bases, and any result that is neither a web page nor a mail link is refused. A version counts as
 * newer only when it can be compared and is ahead of the application's own.
 */
#include "shell/ShellFixture.h"

#include <QSignalSpy>

namespace tw::test {
namespace {

TEST_F(ShellTest, InterfaceFlagsAreOnByDefaultAndNotifyOnEveryWrite)
{
    EXPECT_TRUE(flags.showDuckBanner());
    EXPECT_TRUE(flags.scrollOverRowAdjustsVolume());
    defaults.setString(InterfaceFlags::showDuckBannerKey, "no");
    // A string stored under a boolean key is not read as a flag, so the getter falls back to its
    // default of true.
    EXPECT_TRUE(flags.showDuckBanner()) << "not a flag: the default";

    QSignalSpy spy(&flags, &InterfaceFlags::scrollOverRowAdjustsVolumeChanged);
    flags.setScrollOverRowAdjustsVolume(false);
    // Writing the same value twice still emits twice, so the spy counts both writes and not only
    // the change.
    flags.setScrollOverRowAdjustsVolume(false);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(defaults.boolValue(InterfaceFlags::scrollOverRowAdjustsVolumeKey), std::optional<bool>(false));
}

TEST_F(ShellTest, ProductLinksOnlyOpenWebPagesAndMailLinks)
{
    EXPECT_EQ(links.downloadURL(), std::optional<std::string>("https://tonewarden.example/download"));
    EXPECT_EQ(links.feedbackURL(), std::optional<std::string>("mailto:feedback@tonewarden.example"));
    defaults.setString(ProductLinks::webBaseKey, "http://example.org//");
    EXPECT_EQ(links.downloadURL(), std::optional<std::string>("http://example.org//download")) << "one '/' is removed";
    defaults.setString(ProductLinks::webBaseKey, "javascript:alert(1)");
    // A base with a non-web scheme yields no URL at all rather than a link that could be opened.
    EXPECT_EQ(links.downloadURL(), std::nullopt);
    defaults.setString(ProductLinks::feedbackAddressKey, "?subject=x");
    EXPECT_EQ(links.feedbackURL(), std::nullopt);
    EXPECT_FALSE(ProductLinks::isOpenable("file:///etc/passwd"));
}

TEST_F(ShellTest, LatestVersionIsNewerOnlyWhenKnownAndAhead)
{
    // With no latest version stored yet, nothing counts as newer; "1.3.0" is ahead of "1.2.9";
    // "beta" cannot be compared and is not newer.
    QCoreApplication::setApplicationVersion("1.2.9");
    EXPECT_FALSE(latestVersion.isNewerKnown());
    latestVersion.setValue(std::string("1.3.0"));
    EXPECT_TRUE(latestVersion.isNewerKnown());
    latestVersion.setValue(std::string("beta"));
    EXPECT_FALSE(latestVersion.isNewerKnown());
}

} // namespace
} // namespace tw::test
