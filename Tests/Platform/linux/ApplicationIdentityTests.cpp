/*
 * Tests how a Linux process is turned into an application identifier: key files are parsed into
 * desktop entries, folders of them are indexed into snapshots that can be looked up by ID or by
 * program, and ApplicationIdentity combines a process's announced ID, Flatpak ID, program name and
 * window class with that index and an alias table. DesktopFolders builds a throwaway pair of
 * folders in which the user's copy of an entry should hide the system's. Each test needs the
 * folders written before the index is built, or before refreshIfChanged is called.
 */
#include "Platform/linux/ApplicationIdentity.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tw::test {

namespace {
    // Two applications folders, the first (the user's) over the second (the system's).
    class DesktopFolders {
    public:
        // The root is named after the process ID so that separate test processes do not share it,
        // and anything left at that path by an earlier run is removed first.
        DesktopFolders()
            : root_(fs::temp_directory_path() / ("tw-desktop-" + std::to_string(::getpid())))
        {
            fs::remove_all(root_);
            fs::create_directories(user());
            fs::create_directories(system());
        }
        ~DesktopFolders() { fs::remove_all(root_); }

        fs::path user() const { return root_ / "user" / "applications"; }
        fs::path system() const { return root_ / "system" / "applications"; }
        // The user's folder comes first, and that order is what makes its entries win in the
        // index.
        std::vector<std::string> folders() const { return { user().string(), system().string() }; }
        void write(const fs::path& folder, const std::string& file, const std::string& body) const
        {
            // Parent folders are created so that names with a subfolder, such as
            // "kde/okular.desktop", can be written.
            fs::create_directories((folder / file).parent_path());
            // Every file already opens with the main group and Type=Application, so callers pass
            // only the remaining keys; the temporary stream is flushed and closed at the end of
            // the statement.
            std::ofstream(folder / file) << "[Desktop Entry]\nType=Application\n" << body;
        }

    private:
        fs::path root_;
    };
}

TEST(DesktopEntry, TheMainGroupNamesTheApplicationAndItsProgram)
{
    // No Name[de_AT] exists, so the locale de_AT.UTF-8 falls back to Name[de] rather than to
    // Name[de_CH]. The Desktop Action group's Name and Exec are ignored, and the Exec line yields
    // just "nautilus": env and GTK_USE_PORTAL=1 are skipped, the path is cut to its last
    // component, and the arguments are dropped.
    auto entry = DesktopEntry::parse("# comment\n[Desktop Entry]\nType=Application\nName=Files\nName[de]=Dateien\n"
                                     "Name[de_CH]=Dateien CH\nIcon=org.gnome.Nautilus\nExec=env GTK_USE_PORTAL=1 /usr/bin/nautilus --new-window %U\n"
                                     "StartupWMClass=Nautilus\nNoDisplay=false\n[Desktop Action new]\nName=New Window\nExec=other\n",
        "org.gnome.Nautilus", "/x/org.gnome.Nautilus.desktop", "de_AT.UTF-8");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Dateien") << "de_AT falls back to de";
    EXPECT_EQ(entry->icon, "org.gnome.Nautilus");
    EXPECT_EQ(entry->startupWMClass, "Nautilus");
    EXPECT_THAT(entry->programs, testing::ElementsAre("nautilus")) << "env and its assignments are skipped";
    EXPECT_FALSE(entry->noDisplay);
    // An exact locale match, de_CH, takes its own localized name.
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=A\nName[de_CH]=B\n", "a", "", "de_CH.UTF-8")->name, "B");

    struct Invalid {
        const char* what;
        const char* text;
    } invalid[] = {
        { "a link", "[Desktop Entry]\nType=Link\nName=Web\n" },
        { "hidden (deleted by the user)", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n" },
        { "nameless", "[Desktop Entry]\nType=Application\nExec=a\n" },
        { "no main group", "[Other]\nType=Application\nName=A\n" },
    };
    // Every case is rejected outright rather than parsed into a partial entry.
    for (const auto& c : invalid)
        EXPECT_FALSE(DesktopEntry::parse(c.text, "id", "", "")) << c.what;
}

TEST(DesktopEntry, ExecWordsUndoTheQuotingAndLaunchersNameNoProgram)
{
    // Quotes are removed and backslash escapes inside them undone, while field codes such as %f
    // stay ordinary words.
    EXPECT_THAT(DesktopEntry::execArguments(R"("/opt/My App/run" --flag "a \"b\"" %f)"),
        testing::ElementsAre("/opt/My App/run", "--flag", "a \"b\"", "%f"));
    struct Case {
        const char* exec;
        std::vector<std::string> programs;
    } cases[] = {
        { "/usr/bin/flatpak run --branch=stable com.spotify.Client", {} },
        { "sh -c \"exec foo\"", {} },
        { "python3 /usr/share/app/main.py", {} },
        { "\"/opt/My App/run\" %U", { "run" } },
        { "%U", {} },
        { R"("/opt/run\"er" %U)", { "run\"er" } }, // the quoting reads \" after the key file's escapes
    };
    for (const auto& c : cases) {
        auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\nType=Application\nName=A\nExec=") + c.exec, "a", "", "");
        ASSERT_TRUE(entry) << c.exec;
        EXPECT_EQ(entry->programs, c.programs) << c.exec;
    }
}

TEST(DesktopEntryIndex, TheFirstFolderWinsAndSubfoldersBecomePartOfTheID)
{
    DesktopFolders folders;
    // Both folders hold firefox-esr.desktop, and the user's copy is expected to win.
    folders.write(folders.system(), "firefox-esr.desktop", "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
    folders.write(folders.user(), "firefox-esr.desktop", "Name=My Firefox\nExec=firefox-esr\n");
    folders.write(folders.system(), "kde/okular.desktop", "Name=Okular\nExec=okular %U\n");
    // This hidden entry also starts okular, so it competes with kde-okular when programs are
    // looked up.
    folders.write(folders.system(), "hidden-helper.desktop", "Name=Helper\nExec=okular --helper\nNoDisplay=true\n");
    // The empty second argument means no locale, so unlocalized names are used.
    DesktopEntryIndex index(folders.folders(), "");
    auto snapshot = index.snapshot();
    ASSERT_TRUE(snapshot->entry("firefox-esr"));
    EXPECT_EQ(snapshot->entry("firefox-esr")->name, "My Firefox");
    ASSERT_TRUE(snapshot->entry("kde-okular"));
    // Program lookup ignores case, and the visible kde-okular entry wins over the NoDisplay helper
    // that runs the same program.
    EXPECT_EQ(snapshot->entryForProgram("OKULAR")->id, "kde-okular") << "a visible entry claims its program first";
    EXPECT_EQ(snapshot->entryForProgram("firefox-esr")->id, "firefox-esr");
    EXPECT_EQ(snapshot->entryForProgram("unknown"), nullptr);

    // A new entry shows once its folder changed.
    folders.write(folders.user(), "org.example.New.desktop", "Name=New\nExec=newapp\n");
    // The new file is only seen after a refresh, and the refresh produces a new snapshot rather
    // than changing the old one.
    index.refreshIfChanged();
    EXPECT_TRUE(index.snapshot()->entry("org.example.New"));
    EXPECT_TRUE(snapshot->entry("firefox-esr")) << "an older snapshot stays as it was";
}

TEST(ApplicationIdentity, AProcessIsNamedByItsDesktopIDThenAliasedToTheKnownIdentifier)
{
    DesktopFolders folders;
    folders.write(folders.system(), "firefox-esr.desktop", "Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
    folders.write(folders.system(), "org.example.Player.desktop", "Name=Player\nExec=player\nStartupWMClass=PlayerWindow\n");
    folders.write(folders.system(), "com.spotify.Client.desktop", "Name=Spotify\nExec=flatpak run com.spotify.Client\n");
    DesktopEntryIndex index(folders.folders(), "");
    // A process with this ID is the program itself, which resolves to the host identifier with no
    // entry.
    const int own = 1000;
    ApplicationIdentity identity(index, own);
    struct Case {
        const char* what;
        // By position a process holds its ID, program name, announced application ID, a display
        // name that serves as the last fallback, and a Flatpak ID.
        ApplicationIdentity::Process process;
        std::string bundleID;
        std::string entry; // the entry's ID, "" for none
    } cases[] = {
        { "the program itself", { own, "tonewarden", "", "", "" }, "app.tonewarden.host", "" },
        { "a Flatpak application", { 50, "spotify", "", "", "com.spotify.Client" }, "com.spotify.client", "com.spotify.Client" },
        { "an announced application ID", { 51, "app", "org.example.Player", "", "" }, "org.example.Player", "org.example.Player" },
        { "the entry whose Exec starts the program", { 52, "firefox-esr", "", "Firefox", "" }, "org.mozilla.firefox", "firefox-esr" },
        { "the entry whose window class matches", { 53, "PlayerWindow", "", "", "" }, "org.example.Player", "org.example.Player" },
        { "a well-known program without an entry", { 54, "Discord", "", "", "" }, "com.hnc.Discord", "" },
        { "an unknown program", { 55, "paplay", "", "paplay", "" }, "paplay", "" },
        { "no program name", { 56, "", "", "Some Game", "" }, "Some Game", "" },
    };
    // Each case stops at a different step: Flatpak ID, announced ID, the entry whose Exec runs the
    // program (/usr/lib/firefox-esr/firefox-esr gives firefox-esr), StartupWMClass, the alias
    // table alone, the bare program name, and finally the fourth field when the program name is
    // empty.
    for (const auto& c : cases) {
        auto resolved = identity.resolve(c.process);
        EXPECT_EQ(resolved.bundleID, c.bundleID) << c.what;
        EXPECT_EQ(resolved.entry ? resolved.entry->id : "", c.entry) << c.what;
    }
}

TEST(ApplicationIdentity, TheAliasTableMapsWellKnownLinuxIDs)
{
    struct Case {
        const char* linuxID;
        const char* identifier;
    } cases[] = {
        { "spotify", "com.spotify.client" },
        { "com.spotify.Client", "com.spotify.client" },
        { "firefox", "org.mozilla.firefox" },
        { "firefox-esr", "org.mozilla.firefox" },
        { "google-chrome", "com.google.Chrome" },
        { "brave-browser", "com.brave.Browser" },
        { "microsoft-edge", "com.microsoft.edgemac" },
        { "zoom", "us.zoom.xos" },
        { "us.zoom.Zoom", "us.zoom.xos" },
        { "slack", "com.tinyspeck.slackmacgap" },
        { "com.slack.Slack", "com.tinyspeck.slackmacgap" },
        { "discord", "com.hnc.Discord" },
        { "com.discordapp.Discord", "com.hnc.Discord" },
        { "teams-for-linux", "com.microsoft.teams2" },
        { "telegram-desktop", "com.tdesktop.Telegram" },
        { "org.telegram.desktop", "com.tdesktop.Telegram" },
        { "org.gnome.Rhythmbox3", "org.gnome.Rhythmbox3" },
        { "sd_espeak-ng", "speech-dispatcher" },
        { "sd_generic", "speech-dispatcher" },
        { "speech-dispatcher", "speech-dispatcher" },
        { "sd_", "sd_" },
        { "canberra-gtk-play", "canberra-gtk-play" },
    };
    // Desktop IDs and Flatpak IDs of one application map to the same identifier, IDs not in the
    // table come back unchanged, and any "sd_" name with a suffix becomes speech-dispatcher while
    // a bare "sd_" stays as it is.
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationIdentity::alias(c.linuxID), c.identifier) << c.linuxID;
}

} // namespace tw::test
