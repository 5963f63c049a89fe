/*
 * Checks which links LinuxUrlOpener will open and what it logs when it refuses. Only http and
 * https, in any letter case, and mailto pass; file, script, system settings pane and malformed
 * links do not.
 */
#include "Platform/linux/LinuxUrlOpener.h"
#include "Platform/simulated/CapturingLogSink.h"

#include <gmock/gmock.h>

using namespace tw;

namespace {

TEST(LinuxUrlOpener, OnlyWebPagesAndMailLinksAreOpenable)
{
    EXPECT_TRUE(LinuxUrlOpener::isOpenable("https://tonewarden.app/download"));
    EXPECT_TRUE(LinuxUrlOpener::isOpenable("HTTP://example.org/"));
    EXPECT_TRUE(LinuxUrlOpener::isOpenable("mailto:hello@tonewarden.app"));
    EXPECT_FALSE(LinuxUrlOpener::isOpenable("file:///etc/passwd"));
    EXPECT_FALSE(LinuxUrlOpener::isOpenable("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
    EXPECT_FALSE(LinuxUrlOpener::isOpenable("javascript:alert(1)"));
    EXPECT_FALSE(LinuxUrlOpener::isOpenable("not a url"));
}

TEST(LinuxUrlOpener, SettingsPaneLinksAreRefusedWithALogLine)
{
    CapturingLogSink log;
    LinuxUrlOpener opener(&log);
    // Both refusals return false, and a settings pane link gets its own log line, separate from
    // the general one used for any other scheme.
    EXPECT_FALSE(opener.open("x-apple.systempreferences:com.apple.preference.security?Privacy_FocusStatus"));
    EXPECT_FALSE(opener.open("file:///etc/passwd"));
    EXPECT_THAT(log.messages("LinuxUrlOpener"), testing::ElementsAre(
        "there is no system settings pane for x-apple.systempreferences:com.apple.preference.security?Privacy_FocusStatus on this desktop",
        "not opening file:///etc/passwd: only web pages and mail links are opened"));
}

} // namespace
