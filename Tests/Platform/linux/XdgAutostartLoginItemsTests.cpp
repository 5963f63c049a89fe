#include "Platform/linux/XdgAutostartLoginItems.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace tw::test {

TEST(XdgAutostartLoginItems, ExecArgumentsAreQuotedSoThePathStaysLiteral)
{
    struct Case {
        std::string path;
        std::string exec;
    } cases[] = {
        { "/usr/bin/tonewarden", R"("/usr/bin/tonewarden")" },
        { "/opt/My Apps/tonewarden", R"("/opt/My Apps/tonewarden")" },
        { "/opt/100%/tw", R"("/opt/100%%/tw")" },
        { "/opt/a\"b/tw", R"("/opt/a\\"b/tw")" },
        { "/opt/$HOME/tw", R"("/opt/\\$HOME/tw")" },
        { "/opt/back\\slash", R"("/opt/back\\\\slash")" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartLoginItems::quoteExecArgument(c.path), c.exec) << c.path;
}

TEST(XdgAutostartLoginItems, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    fs::path dir = fs::temp_directory_path() / ("tw-autostart-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::string entry = (dir / "autostart" / "app.tonewarden.desktop").string();
    XdgAutostartLoginItems items(entry, "/usr/bin/tonewarden");
    std::string error;

    EXPECT_EQ(items.status(), LoginItems::Status::NotRegistered);
    ASSERT_TRUE(items.registerMainApp(error)) << error;
    EXPECT_EQ(items.status(), LoginItems::Status::Enabled);
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, HasSubstr("Exec=\"/usr/bin/tonewarden\"\n"));
    EXPECT_THAT(text, HasSubstr("[Desktop Entry]\nType=Application\n"));

    ASSERT_TRUE(items.unregisterMainApp(error)) << error;
    EXPECT_EQ(items.status(), LoginItems::Status::NotRegistered);
    EXPECT_TRUE(items.unregisterMainApp(error)) << "removing an absent entry is not a failure";

    std::ofstream(entry) << "[Desktop Entry]\nExec=tonewarden\nHidden=true\n";
    EXPECT_EQ(items.status(), LoginItems::Status::NotRegistered) << "switched off by the user";
    fs::remove_all(dir);
}

TEST(XdgAutostartLoginItems, AFolderThatCannotBeCreatedIsReportedAsAFailure)
{
    XdgAutostartLoginItems items("/proc/tonewarden-no/autostart/app.tonewarden.desktop", "/usr/bin/tonewarden");
    std::string error;
    EXPECT_FALSE(items.registerMainApp(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(items.status(), LoginItems::Status::NotRegistered);
}

} // namespace tw::test
