/*
 * Tests the XDG application catalog first as pure functions: which applications folders an
 * environment yields, which locale is read, which translated name a locale picks, how an entry's
 * text is parsed, and how key-file escapes are undone. A fixture then writes a user and a system
 * applications folder into a temporary directory. It checks entry IDs, precedence between the two
 * folders, and names and icons reached through AppDirectory and a FakeWorkspace. Environments are
 * fixed maps turned into lookup functions, so no test reads the real process environment.
 */
#include "Platform/linux/KeyFile.h"
#include "Platform/linux/XdgApplicationCatalog.h"
#include "Support/FakeWorkspace.h"
#include "Tonewarden/integrations/AppDirectory.h"

#include "Support/IntegrationsPrinting.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>

using namespace tw;
using testing::ElementsAre;

namespace {

// The map is moved into the closure, so the returned lookup owns its data and outlives the
// argument. A missing name gives nullopt, while a name mapped to "" gives an empty string; the
// EmptyMeansUnset case expects the catalog to treat that like unset.
XdgApplicationCatalog::Environment environment(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

// expected is the full ordered folder list; name labels the case in output and in the generated
// test name.
struct DirectoriesCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DirectoriesCase& c, std::ostream* out) { *out << c.name; }

class XdgDirectories : public testing::TestWithParam<DirectoriesCase> { };

TEST_P(XdgDirectories, UserFolderFirstThenDataDirsInOrder)
{
    // Compared whole and in order: the data home first, then each XDG_DATA_DIRS entry in turn,
    // each with applications appended.
    EXPECT_EQ(XdgApplicationCatalog::applicationDirectories(environment(GetParam().environment)), GetParam().expected);
}

// Set shows that a trailing slash in "/b/" gives no doubled separator. RelativePathsIgnored drops
// "data", "rel" and the empty segment; since the data home is dropped, the HOME default takes its
// place. Whenever XDG_DATA_DIRS yields a folder, the /usr defaults are not added. RepeatsOnce
// names /usr/share three ways and gets one folder, so duplicates are compared after a trailing
// slash is removed.
INSTANTIATE_TEST_SUITE_P(Environments, XdgDirectories, testing::Values(
    DirectoriesCase { "Set", { { "XDG_DATA_HOME", "/h/data" }, { "XDG_DATA_DIRS", "/a:/b/" }, { "HOME", "/home/u" } },
        { "/h/data/applications", "/a/applications", "/b/applications" } },
    DirectoriesCase { "Defaults", { { "HOME", "/home/u" } },
        { "/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications" } },
    DirectoriesCase { "EmptyMeansUnset", { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "" }, { "XDG_DATA_DIRS", "" } },
        { "/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications" } },
    DirectoriesCase { "RelativePathsIgnored", { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "data" }, { "XDG_DATA_DIRS", "rel::/x" } },
        { "/home/u/.local/share/applications", "/x/applications" } },
    DirectoriesCase { "NoHome", { { "XDG_DATA_DIRS", "/x" } }, { "/x/applications" } },
    DirectoriesCase { "RepeatsOnce", { { "XDG_DATA_HOME", "/usr/share" }, { "XDG_DATA_DIRS", "/usr/share/:/usr/share" } },
        { "/usr/share/applications" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XdgLocale, MessagesLocaleFromTheUsualVariables)
{
    // LC_ALL wins over LC_MESSAGES, which wins over LANG.
    EXPECT_EQ(XdgApplicationCatalog::messagesLocale(environment({ { "LC_ALL", "fr_FR.UTF-8" }, { "LC_MESSAGES", "de_DE" }, { "LANG", "en_US" } })), "fr_FR.UTF-8");
    // An empty LC_ALL is skipped, as if unset.
    EXPECT_EQ(XdgApplicationCatalog::messagesLocale(environment({ { "LC_ALL", "" }, { "LC_MESSAGES", "de_DE" }, { "LANG", "en_US" } })), "de_DE");
    EXPECT_EQ(XdgApplicationCatalog::messagesLocale(environment({ { "LANG", "en_US" } })), "en_US");
    // With none of the three set, the locale is "C".
    EXPECT_EQ(XdgApplicationCatalog::messagesLocale(environment({})), "C");
}

// Name translations at four levels of precision: language, language_country, language@modifier and
// language_country@modifier.
const char* translated = "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\n"
                         "Name[de_DE]=Bildbetrachter\nName[sr@latin]=Pregledač\nName[sr_RS@latin]=Pregledač RS\n";

struct LocaleCase {
    const char* locale;
    // nullopt means no translation matches, so only the plain Name is available.
    std::optional<std::string> expected;
};

void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.locale; }

class XdgTranslatedName : public testing::TestWithParam<LocaleCase> { };

TEST_P(XdgTranslatedName, BestMatchOfTheLocale)
{
    auto entry = XdgApplicationCatalog::parse(translated, GetParam().locale);
    ASSERT_TRUE(entry);
    // localizedName carries the match, while name below always stays the untranslated Name.
    EXPECT_EQ(entry->localizedName, GetParam().expected) << GetParam().locale;
    EXPECT_EQ(entry->name, "Viewer");
}

// de_DE.UTF-8 drops its encoding and matches Name[de_DE]. de_AT has no entry of its own and falls
// back to Name[de]. sr_RS.UTF-8@latin drops the encoding but keeps the modifier, matching
// Name[sr_RS@latin]. sr_BA@latin falls back to Name[sr@latin]. C, POSIX and an empty locale match
// nothing.
INSTANTIATE_TEST_SUITE_P(Locales, XdgTranslatedName, testing::Values(
    LocaleCase { "de_DE.UTF-8", "Bildbetrachter" },
    LocaleCase { "de_AT.UTF-8", "Betrachter" },
    LocaleCase { "de", "Betrachter" },
    LocaleCase { "sr_RS.UTF-8@latin", "Pregledač RS" },
    LocaleCase { "sr_BA@latin", "Pregledač" },
    LocaleCase { "fr_FR.UTF-8", std::nullopt },
    LocaleCase { "C.UTF-8", std::nullopt },
    LocaleCase { "POSIX", std::nullopt },
    LocaleCase { "", std::nullopt }));

struct ParseCase {
    const char* name;
    const char* text;
    // nullopt means parse rejects the text as no application entry at all.
    std::optional<ApplicationEntry> expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// The first three fields stay empty or unset, as parse leaves them for bare text in the C locale.
// Only the name, icon and hidden flag vary between the cases below.
ApplicationEntry parsed(std::optional<std::string> name, std::optional<IconRef> icon = std::nullopt, bool hidden = false)
{
    return ApplicationEntry { "", "", std::nullopt, std::move(name), std::move(icon), hidden };
}

class XdgParse : public testing::TestWithParam<ParseCase> { };

TEST_P(XdgParse, ReadsTheDesktopEntryGroup)
{
    // The C locale keeps every case free of a translated name.
    EXPECT_EQ(XdgApplicationCatalog::parse(GetParam().text, "C"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, XdgParse, testing::Values(
    ParseCase { "Minimal", "[Desktop Entry]\nType=Application\nName=Foo\n", parsed("Foo") },
    ParseCase { "NoName", "[Desktop Entry]\nType=Application\n", parsed(std::nullopt) },
    ParseCase { "EmptyName", "[Desktop Entry]\nType=Application\nName=\n", parsed("") },
    ParseCase { "NoType", "[Desktop Entry]\nName=Foo\n", std::nullopt },
    ParseCase { "Link", "[Desktop Entry]\nType=Link\nName=Foo\nURL=https://x/\n", std::nullopt },
    ParseCase { "NoGroup", "Type=Application\nName=Foo\n", std::nullopt },
    ParseCase { "OtherGroupIgnored", "# comment\n[Desktop Entry]\nType=Application\nName=Foo\n[Desktop Action new]\nName=New Window\nNoDisplay=true\n", parsed("Foo") },
    ParseCase { "SpacesAroundEquals", "[Desktop Entry]\nType = Application\nName = Spaced Out \n", parsed("Spaced Out") },
    ParseCase { "CarriageReturns", "[Desktop Entry]\r\nType=Application\r\nName=Foo\r\n", parsed("Foo") },
    ParseCase { "FirstOfRepeatedKey", "[Desktop Entry]\nType=Application\nName=First\nName=Second\n", parsed("First") },
    ParseCase { "Escapes", "[Desktop Entry]\nType=Application\nName=A\\sB\\\\C\\tD\\q\n", parsed("A B\\C\tD\\q") },
    ParseCase { "ThemeIcon", "[Desktop Entry]\nType=Application\nName=Foo\nIcon=org.example.Foo\n", parsed("Foo", IconRef { "org.example.Foo", "" }) },
    ParseCase { "PathIcon", "[Desktop Entry]\nType=Application\nName=Foo\nIcon=/opt/foo/icon.png\n", parsed("Foo", IconRef { "", "/opt/foo/icon.png" }) },
    ParseCase { "EmptyIcon", "[Desktop Entry]\nType=Application\nName=Foo\nIcon=\n", parsed("Foo") },
    ParseCase { "NoDisplay", "[Desktop Entry]\nType=Application\nName=Foo\nNoDisplay=true\n", parsed("Foo", std::nullopt, true) },
    ParseCase { "Hidden", "[Desktop Entry]\nType=Application\nName=Foo\nHidden=true\n", parsed("Foo", std::nullopt, true) },
    ParseCase { "BooleansAreLowerCase", "[Desktop Entry]\nType=Application\nName=Foo\nNoDisplay=True\nHidden=false\n", parsed("Foo") }),
    [](const auto& info) { return std::string(info.param.name); });

// Desktop entries keep an escape they do not define for the Exec key's quoting, which reads
// \" after; WirePlumber's state file escapes its keys' '=', '[' and ']' besides, and nothing else.
TEST(KeyFile, EscapesAreUndoneAsEachKindOfFileWritesThem)
{
    // "Web\sBrowser\e1\o2\c" traces \e, \o and \c to '=', '[' and ']' only in the WirePlumber
    // mode; values mode keeps them. "a\\sb" yields "a\sb" because the backslash pair is consumed
    // once and its s is not read again. A lone trailing backslash survives both modes. For \" and
    // \$, values mode keeps the backslash and WirePlumber mode drops it.
    struct Case {
        const char* what;
        std::string_view text;
        std::string value; // KeyFileEscapes::values
        std::string wirePlumber; // KeyFileEscapes::wirePlumberState
    } cases[] = {
        { "nothing escaped", "plain", "plain", "plain" },
        { "a value's escapes", R"(a\sb\nc\td\re)", "a b\nc\td\re", "a b\nc\td\re" },
        { "an escaped backslash, read once", R"(a\\sb)", R"(a\sb)", R"(a\sb)" },
        { "a backslash at the end", R"(a\)", R"(a\)", R"(a\)" },
        { "a key's '=', '[' and ']'", R"(Web\sBrowser\e1\o2\c)", R"(Web Browser\e1\o2\c)", "Web Browser=1[2]" },
        { "an escape neither defines", R"(run \"a\" \$HOME)", R"(run \"a\" \$HOME)", R"(run "a" $HOME)" },
        { "empty", "", "", "" },
    };
    for (const auto& c : cases) {
        // Each text is decoded in both modes, so one row shows where the two kinds of file differ.
        EXPECT_EQ(keyFileUnescaped(c.text, KeyFileEscapes::values), c.value) << c.what;
        EXPECT_EQ(keyFileUnescaped(c.text, KeyFileEscapes::wirePlumberState), c.wirePlumber) << c.what;
    }
}

// Two XDG data folders on disk, the user's and the system's.
class XdgFixture : public testing::Test {
protected:
    // Parent folders are made first. The temporary stream is flushed and closed by the end of the
    // statement, so the file is complete before the next write.
    void write(const std::string& relative, const std::string& text)
    {
        std::filesystem::path path = root() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // extra is appended after Exec, so its keys land inside the Desktop Entry group.
    static std::string app(const std::string& name, const std::string& extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
    }
    // QTemporaryDir removes this tree when the fixture is destroyed, so no test leaves files
    // behind.
    std::filesystem::path root() const { return dir.path().toStdString(); }
    std::string user() const { return (root() / "user/applications").string(); }
    std::string system() const { return (root() / "system/applications").string(); }

    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before any file is written outside a valid directory.
        ASSERT_TRUE(dir.isValid());
        // The user folder overrides two system entries: Player gets a new name, and Hide gets
        // hidden although its system copy is not.
        write("user/applications/org.example.Player.desktop", app("My Player"));
        write("user/applications/org.example.Hide.desktop", app("Hide me", "NoDisplay=true\n"));
        write("system/applications/org.example.Player.desktop", app("Player"));
        write("system/applications/org.example.Hide.desktop", app("Hide me"));
        write("system/applications/org.example.viewer.desktop", app("viewer", "Name[de]=Betrachter\nIcon=eog\n"));
        // The system folder also holds a subfolder entry, a nameless entry, a Hidden one, a Link,
        // dot files and a dot folder, an upper-case extension, a non-entry file and a file named
        // just ".desktop"; each covers a case the tests below check.
        write("system/applications/kde/org.kde.kate.desktop", app("Kate"));
        write("system/applications/NoName.desktop", "[Desktop Entry]\nType=Application\n");
        write("system/applications/alpha.desktop", app("alpha"));
        write("system/applications/Zeta.desktop", app("Zeta"));
        write("system/applications/gone.desktop", app("Gone", "Hidden=true\n"));
        write("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://x/\n");
        write("system/applications/.secret.desktop", app("Secret"));
        write("system/applications/.cache/inner.desktop", app("Inner"));
        write("system/applications/Shouting.DESKTOP", app("Shouting"));
        write("system/applications/readme.txt", "not an entry");
        write("system/applications/.desktop", app("Nameless file"));
    }

    QTemporaryDir dir;
};

TEST_F(XdgFixture, EntriesOfAFolderWithTheirIDs)
{
    XdgApplicationCatalog catalog({ user(), system() }, "C");
    std::vector<std::string> ids;
    for (const auto& entry : catalog.entries(system()))
        ids.push_back(entry.id);
    // IDs drop ".desktop" and join subfolders with '-', so kde/org.kde.kate becomes
    // kde-org.kde.kate. They sort bytewise, with capitals before lowercase. The Hidden "gone" is
    // still listed here. The Link, the dot files, the dot folder, Shouting.DESKTOP, readme.txt and
    // ".desktop" do not appear.
    EXPECT_THAT(ids, ElementsAre("NoName", "Zeta", "alpha", "gone", "kde-org.kde.kate", "org.example.Hide",
                         "org.example.Player", "org.example.viewer"));
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(catalog.entries((root() / "missing").string()).empty());
}

TEST_F(XdgFixture, InstalledAppsFollowXdgPrecedence)
{
    XdgApplicationCatalog catalog({ user(), system() }, "de_DE.UTF-8");
    test::FakeWorkspace workspace;
    workspace.setRunning({ test::FakeWorkspace::app("org.kde.kate", "Kate", 5), // another ID: not this entry
        test::FakeWorkspace::app("alpha", "alpha", 6) });
    AppDirectory directory(workspace, catalog);

    // The user's copy shadows the system's whole: "My Player" replaces Player, and the user's
    // NoDisplay Hide removes the app. gone is dropped for Hidden. de_DE reaches Name[de] for the
    // viewer. NoName shows its ID. The order is by shown name, ignoring case. Only alpha's flag is
    // set, since the running kate's ID org.kde.kate differs from kde-org.kde.kate.
    EXPECT_THAT(directory.scanInstalledApps(), ElementsAre(
        InstalledApp { "alpha", "alpha", system() + "/alpha.desktop", true },
        InstalledApp { "org.example.viewer", "Betrachter", system() + "/org.example.viewer.desktop", false },
        InstalledApp { "kde-org.kde.kate", "Kate", system() + "/kde/org.kde.kate.desktop", false },
        InstalledApp { "org.example.Player", "My Player", user() + "/org.example.Player.desktop", false },
        InstalledApp { "NoName", "NoName", system() + "/NoName.desktop", false },
        InstalledApp { "Zeta", "Zeta", system() + "/Zeta.desktop", false }));
}

TEST_F(XdgFixture, NameAndIconThroughTheWorkspaceLocation)
{
    XdgApplicationCatalog catalog({ user(), system() }, "C");
    test::FakeWorkspace workspace;
    workspace.setLocation("org.example.viewer", system() + "/org.example.viewer.desktop");
    workspace.setLocation("kde-org.kde.kate", system() + "/kde/org.kde.kate.desktop");
    AppDirectory directory(workspace, catalog);

    // The C locale gives the untranslated "viewer", and Icon=eog becomes a theme icon.
    EXPECT_EQ(directory.name("org.example.viewer"), "viewer");
    EXPECT_EQ(directory.icon("org.example.viewer"), (IconRef { "eog", "" }));
    EXPECT_EQ(directory.name("kde-org.kde.kate"), "Kate");
    // An entry without an Icon key gets the generic application icon.
    EXPECT_EQ(directory.icon("kde-org.kde.kate"), AppDirectory::genericApplicationIcon);
    // Looking up an entry by path derives the same subfolder-joined ID as the folder scan.
    EXPECT_EQ(catalog.entry(system() + "/kde/org.kde.kate.desktop")->id, "kde-org.kde.kate");
    EXPECT_EQ(catalog.entry(system() + "/readme.txt"), std::nullopt);
    // An unknown ID still gets a name: for org.example.not-installed it is the last dotted part,
    // with hyphens made spaces and each word capitalised.
    EXPECT_EQ(directory.name("org.example.not-installed"), "Not Installed");
}

} // namespace
