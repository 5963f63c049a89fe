/*
 * Tests the XDG autostart login item on real files. It checks how a program path is quoted into an
 * Exec value, and how the entry is written, removed and read back as a status. It checks the
 * choice between a bare program name and a quoted full path by searching a colon-separated list of
 * folders. It also checks that a folder that cannot be made is reported. Each test that touches
 * disk works under a temporary folder named after the process ID and removes it at the end.
 */
#include "Platform/linux/XdgAutostartLoginItems.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace tw::test {

TEST(XdgAutostartLoginItems, ExecArgumentsAreQuotedSoThePathStaysLiteral)
{
    // The path is wrapped in double quotes, and % is doubled. ", $ and a backslash each get a
    // backslash, and that backslash is then doubled as a desktop-entry value escape. So a"b
    // becomes a\\"b, and one backslash becomes four.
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
    // The process ID keeps concurrent runs apart, and remove_all clears what an earlier run left.
    fs::path dir = fs::temp_directory_path() / ("tw-autostart-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    std::string entry = (dir / "autostart" / "app.tonewarden.desktop").string();
    XdgAutostartLoginItems items(entry, "/usr/bin/tonewarden", "");
    std::string error;

    // Before any file exists the status is NotRegistered; registering must also create the missing
    // autostart folder.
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

    // A hand-written entry with Hidden=true counts as not registered, even though the file exists.
    std::ofstream(entry) << "[Desktop Entry]\nExec=tonewarden\nHidden=true\n";
    EXPECT_EQ(items.status(), LoginItems::Status::NotRegistered) << "switched off by the user";
    fs::remove_all(dir);
}

// The entry starts the installed program by name, so it keeps working after an upgrade moves
// nothing; a binary run from anywhere else (a build tree) is started by its full path.
TEST(XdgAutostartLoginItems, TheInstalledProgramIsStartedByNameAnyOtherByItsPath)
{
    fs::path root = fs::temp_directory_path() / ("tw-launch-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Writes a one-line script with the given permissions, making its folders first, and returns
    // its path.
    auto program = [&](const std::string& relative, fs::perms mode = fs::perms::owner_all) {
        fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, mode);
        return path.string();
    };
    std::string installed = program("usr/bin/tonewarden");
    std::string built = program("src/build/release/tonewarden");
    std::string opt = program("opt/tonewarden/bin/tonewarden");
    // Owner-read only, so it is not executable.
    program("plain/tonewarden", fs::perms::owner_read); // not executable: the search passes over it
    fs::create_directories(root / "folder/tonewarden"); // a folder of that name is no program
    fs::create_directories(root / "links");
    fs::create_symlink(opt, root / "links/tonewarden");
    std::string bin = (root / "usr/bin").string();
    std::string quotedBuilt = "\"" + built + "\"";

    // The bare name is chosen only when the first executable regular file of that name found in an
    // absolute search folder resolves to this executable; otherwise the quoted full path is used.
    // The links case resolves through the symlink to opt. In the last case links comes before bin,
    // so links/tonewarden, which points to opt, would start instead of installed.
    struct Case {
        std::string executable;
        std::string searchPath;
        std::string command;
    } cases[] = {
        { installed, "/nonexistent:" + bin, "tonewarden" },
        { installed, (root / "plain").string() + ":" + (root / "folder").string() + ":" + bin, "tonewarden" },
        { opt, (root / "links").string() + ":" + bin, "tonewarden" }, // a link on the path to this binary
        { built, bin, quotedBuilt }, // the installed one would start, not this one
        { built, "", quotedBuilt },
        { built, (root / "src/build/release").string() + ":" + bin, "tonewarden" },
        { built, "src/build/release:" + bin, quotedBuilt }, // relative folders mean nothing at login
        { installed, (root / "links").string() + ":" + bin, "\"" + installed + "\"" }, // another comes first
    };
    fs::path before = fs::current_path();
    // The working folder is root, so the relative "src/build/release" would find the built binary
    // if relative folders were searched; the earlier folder is restored afterwards for later
    // tests.
    fs::current_path(root);
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartLoginItems::launchCommand(c.executable, c.searchPath), c.command)
            << c.executable << " on " << c.searchPath;
    fs::current_path(before);

    std::string entry = (root / "autostart/app.tonewarden.desktop").string();
    std::string error;
    // The search path given here is bin, so the installed binary is written as the bare name.
    ASSERT_TRUE(XdgAutostartLoginItems(entry, installed, bin).registerMainApp(error)) << error;
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, HasSubstr("\nExec=tonewarden\n"));
    fs::remove_all(root);
}

TEST(XdgAutostartLoginItems, AFolderThatCannotBeCreatedIsReportedAsAFailure)
{
    // Creating folders under /proc fails, so registering must return false with a message and
    // leave the status NotRegistered.
    XdgAutostartLoginItems items("/proc/tonewarden-no/autostart/app.tonewarden.desktop", "/usr/bin/tonewarden");
    std::string error;
    EXPECT_FALSE(items.registerMainApp(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(items.status(), LoginItems::Status::NotRegistered);
}

} // namespace tw::test
