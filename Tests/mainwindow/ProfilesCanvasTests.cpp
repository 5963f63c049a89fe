/*
 * Tests of the profiles page: the canvas of profile tiles with its selection and hero card, the
 * editor that edits a draft of the selected profile, and the phrases that summarise profiles. Each
 * test prepares the harness state first, then builds the canvas, so the canvas sees that state
 * when it appears. It then acts through a tile, a context menu or the editor, and calls settle()
 * before checking the widgets and the stored profiles. ProfileEditorTest builds on
 * ProfilesCanvasTest with one profile, "Work", holding two ticked applications, and keeps the
 * editor the canvas opened for it.
 */
#include "CanvasHarness.h"
#include "Support/qt/KeyboardWalk.h"

#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/mainwindow/AddProfileTile.h"
#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/MainWindow.h"
#include "Tonewarden/mainwindow/ProfileEditor.h"
#include "Tonewarden/mainwindow/ProfileEditorRow.h"
#include "Tonewarden/mainwindow/ProfileSummary.h"
#include "Tonewarden/mainwindow/ProfileTile.h"
#include "Tonewarden/mainwindow/ProfilesCanvas.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/TextLabel.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QMenu>

#include <QTest>

#include <memory>

namespace tw::test {
namespace {

using testing::ElementsAre;

// Fixture that owns the canvas under test and reads tiles and menus back out of it for assertions.
struct ProfilesCanvasTest : CanvasTest {
    // Empty until build(); each build() replaces the canvas it held before.
    std::unique_ptr<ProfilesCanvas> canvas;

    // A state without the profile a first launch starts with.
    void makeEmpty()
    {
        // make() gives the state a first-launch profile. The loop re-reads profiles() after each
        // deletion, so it stops once the list is empty.
        make();
        while (!state->profiles().empty())
            state->deleteProfile(state->profiles().front().id);
    }

    // Call only after the state is prepared: several tests check what the canvas selects when it
    // is built.
    ProfilesCanvas& build()
    {
        canvas = std::make_unique<ProfilesCanvas>(makeContext());
        return *canvas;
    }

    const Profile& profile(std::size_t index) { return state->profiles().at(index); }

    // Tile names in the canvas's own order, so ElementsAre checks the order of the tiles as well
    // as their names.
    std::vector<std::string> tileNames()
    {
        std::vector<std::string> names;
        for (auto* tile : canvas->tilesInOrder())
            names.push_back(tile->nameText().toStdString());
        return names;
    }

    // Returns the first entry whose text matches, or nullptr when none does; callers assert on the
    // result before triggering it.
    QAction* menuItem(QMenu& menu, const QString& text)
    {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
};

TEST_F(ProfilesCanvasTest, WithoutProfilesNothingIsSelectedAndThePlaceholderShows)
{
    makeEmpty();
    build();
    EXPECT_FALSE(canvas->selectedID());
    EXPECT_TRUE(canvas->showsPlaceholder());
    EXPECT_TRUE(canvas->tilesInOrder().empty());
    EXPECT_EQ(canvas->heroTitle(), "No profile applied");
    EXPECT_EQ(canvas->heroSubtitle(), "Live mixer values are in effect.");
}

// Work was added first, so it is index 0 and is the profile selected when the canvas appears.
TEST_F(ProfilesCanvasTest, AppearingSelectsTheFirstProfile)
{
    makeEmpty();
    state->addProfile("Work");
    state->addProfile("Home");
    build();
    ASSERT_TRUE(canvas->selectedID());
    EXPECT_EQ(*canvas->selectedID(), profile(0).id);
    ASSERT_NE(canvas->editor(), nullptr);
    EXPECT_EQ(canvas->editor()->titleText(), "Work");
    EXPECT_THAT(tileNames(), ElementsAre("Work", "Home"));
    EXPECT_TRUE(canvas->tile(profile(0).id)->isSelected());
    EXPECT_FALSE(canvas->tile(profile(1).id)->isSelected());
}

// The tiles are stops of the Tab chain, named for assistive technology; Return selects one, and
// the New profile tile creates one, as a click does.
TEST_F(ProfilesCanvasTest, TilesWorkFromTheKeyboard)
{
    makeEmpty();
    state->addProfile("Work");
    state->addProfile("Home");
    build();
    canvas->show();
    // The canvas must be the active window, or the key presses of the Tab walk and of Return would
    // not reach its tiles.
    QApplication::setActiveWindow(canvas.get());
    ProfileTile* work = canvas->tile(profile(0).id);
    ProfileTile* home = canvas->tile(profile(1).id);
    ASSERT_NE(home, nullptr);
    const std::vector<QWidget*> reached = tabWalk(work, canvas.get());
    EXPECT_NE(std::find(reached.begin(), reached.end(), home), reached.end()) << "the second tile is not reached by Tab";
    EXPECT_NE(std::find_if(reached.begin(), reached.end(), [](QWidget* widget) { return qobject_cast<AddProfileTile*>(widget); }),
        reached.end()) << "New profile is not reached by Tab";
    // misreadControls must find nothing among the Tab stops, so every stop has a name assistive
    // technology can read.
    EXPECT_THAT(misreadControls(reached, canvas.get()), testing::IsEmpty());
    EXPECT_EQ(home->accessibleName(), "Home");
    QTest::keyClick(home, Qt::Key_Return);
    settle();
    ASSERT_TRUE(canvas->selectedID());
    EXPECT_EQ(*canvas->selectedID(), profile(1).id);
    // Applying the profile makes it active, and the tile's accessible name then gains ", active".
    state->applyProfile(profile(1).id);
    settle();
    EXPECT_EQ(canvas->tile(profile(1).id)->accessibleName(), "Home, active");
}

TEST_F(ProfilesCanvasTest, CreatingAppendsUntitledProfilesAndSelectsEach)
{
    makeEmpty();
    // One application is ticked, so each new profile takes that one application and holds one app.
    tick({ "org.example.Music" });
    build();
    canvas->addTile()->create();
    settle();
    ASSERT_EQ(state->profiles().size(), 1u);
    EXPECT_EQ(profile(0).name, "Untitled 1");
    EXPECT_EQ(profile(0).apps.size(), 1u);
    EXPECT_EQ(*canvas->selectedID(), profile(0).id);
    EXPECT_FALSE(canvas->showsPlaceholder());

    canvas->addTile()->create();
    canvas->addTile()->create();
    settle();
    EXPECT_THAT(tileNames(), ElementsAre("Untitled 1", "Untitled 2", "Untitled 3"));
    EXPECT_EQ(*canvas->selectedID(), profile(2).id);
    EXPECT_EQ(canvas->editor()->titleText(), "Untitled 3");

    // The name counts profiles, so after a deletion a name can repeat.
    state->deleteProfile(profile(0).id);
    settle();
    canvas->addTile()->create();
    settle();
    // After the deletion two profiles are left, so the new name counts 2 + 1 = 3 and "Untitled 3"
    // appears twice.
    EXPECT_THAT(tileNames(), ElementsAre("Untitled 2", "Untitled 3", "Untitled 3"));
}

TEST_F(ProfilesCanvasTest, DeletionMovesOnlyASelectionThatWentAway)
{
    makeEmpty();
    for (const char* name : { "A", "B", "C" })
        state->addProfile(name);
    build();
    const Uuid a = profile(0).id, b = profile(1).id, c = profile(2).id;
    // B is selected, so the three deletions below cover another profile, the selected one and the
    // last one left.
    canvas->select(b);

    state->deleteProfile(c); // another profile: the selection stays
    settle();
    EXPECT_EQ(*canvas->selectedID(), b);
    EXPECT_EQ(canvas->tile(c), nullptr);

    canvas->editor()->deleteProfile(); // the selected one: the first remaining is selected
    settle();
    EXPECT_EQ(*canvas->selectedID(), a);
    EXPECT_EQ(canvas->editor()->titleText(), "A");

    state->deleteProfile(a); // the last one: nothing selected, the placeholder shows
    settle();
    EXPECT_FALSE(canvas->selectedID());
    EXPECT_TRUE(canvas->showsPlaceholder());
    EXPECT_EQ(canvas->editor(), nullptr);
}

TEST_F(ProfilesCanvasTest, DuplicateAppendsACopyAndKeepsTheSelection)
{
    makeEmpty();
    state->addProfile("Work");
    state->addProfile("Home");
    build();
    canvas->select(profile(1).id);
    // The test owns the menu built for the tile, and it stays alive after the trigger.
    std::unique_ptr<QMenu> menu(canvas->tile(profile(1).id)->buildContextMenu());
    ASSERT_NE(menuItem(*menu, "Duplicate"), nullptr);
    menuItem(*menu, "Duplicate")->trigger();
    settle();
    // The copy is appended after the last tile with " Copy" added to its source's name, while the
    // selection stays on Home.
    EXPECT_THAT(tileNames(), ElementsAre("Work", "Home", "Home Copy"));
    EXPECT_EQ(*canvas->selectedID(), profile(1).id);
}

TEST_F(ProfilesCanvasTest, ContextMenuAppliesAndDeletesTheTilesProfile)
{
    makeEmpty();
    state->addProfile("Work");
    state->addProfile("Home");
    build();
    const Uuid home = profile(1).id;
    std::unique_ptr<QMenu> menu(canvas->tile(home)->buildContextMenu());
    QStringList texts;
    // Separators have no text, so they are written as "-" to check where they fall in the menu.
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(texts, QStringList({ "Apply", "Duplicate", "-", "Delete" }));

    menuItem(*menu, "Apply")->trigger();
    settle();
    EXPECT_EQ(state->activeProfileID(), home);
    EXPECT_TRUE(canvas->tile(home)->showsActiveBadge());
    EXPECT_FALSE(canvas->tile(profile(0).id)->showsActiveBadge());
    EXPECT_EQ(canvas->heroTitle(), "Home");
    // The profiles were created with no ticked applications, so the card counts 0 apps.
    EXPECT_TRUE(canvas->heroSubtitle().startsWith(QString::fromUtf8("0 apps \u00B7 updated ")));

    // The menu keeps working when a refresh removed its tile meanwhile.
    state->deleteProfile(home);
    settle();
    // Home is already gone, so Delete leaves the one remaining profile. With the active profile
    // gone, the hero falls back to its fixed title.
    menuItem(*menu, "Delete")->trigger();
    EXPECT_EQ(state->profiles().size(), 1u);
    EXPECT_EQ(canvas->heroTitle(), "No profile applied");
}

TEST_F(ProfilesCanvasTest, ActiveProfileCardKeepsEachTextToOneLineInItsColumn)
{
    makeEmpty();
    tick({ "org.example.A", "org.example.B", "org.example.C", "org.example.D" });
    state->addProfile("Deep work");
    build();
    // Narrower than the window's minimum width by 201, to check that the hero texts fit a tight
    // column.
    canvas->resize(MainWindow::minimumWidth - 201, MainWindow::minimumHeight);
    canvas->show();
    // Each label must be at least one line tall and shorter than two line spacings. Its shown
    // text, which may be elided, must also fit its width; fullText names the label when a check
    // fails.
    auto expectOneLine = [](const TextLabel* label) {
        QFontMetrics metrics(label->font());
        EXPECT_GE(label->height(), metrics.height()) << label->fullText().toStdString();
        EXPECT_LT(label->height(), 2 * metrics.lineSpacing()) << label->fullText().toStdString();
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << label->fullText().toStdString();
    };
    settle();
    EXPECT_EQ(canvas->heroTitle(), "No profile applied");
    EXPECT_EQ(canvas->heroTitleLabel()->text(), "No profile applied") << "the fixed title fits whole";
    EXPECT_FALSE(canvas->heroTitleLabel()->isCut());
    expectOneLine(canvas->heroTitleLabel());
    expectOneLine(canvas->heroSubtitleLabel());

    // The profile was stamped at creation. With the clock 25 hours later, applying it reads
    // "updated yesterday", and the four ticked applications give "4 apps".
    scheduler.advance(std::chrono::hours(25));
    state->applyProfile(profile(0).id);
    settle();
    EXPECT_EQ(canvas->heroSubtitle(), QString::fromUtf8("4 apps \u00B7 updated yesterday"));
    expectOneLine(canvas->heroTitleLabel());
    expectOneLine(canvas->heroSubtitleLabel());
}

TEST_F(ProfilesCanvasTest, TilesKeepTheirWidgetsAcrossRefreshes)
{
    makeEmpty();
    state->addProfile("Work");
    build();
    // The pointer is kept so the check below can tell a reused tile from a new widget at the same
    // ID.
    ProfileTile* tile = canvas->tile(profile(0).id);
    state->addProfile("Home");
    state->applyProfile(profile(0).id);
    settle();
    EXPECT_EQ(canvas->tile(profile(0).id), tile);
}

TEST_F(ProfilesCanvasTest, SummariesCountApplicationsAndSayWhenTheyChanged)
{
    makeEmpty();
    const Date now = state->now();
    // Builds a profile with `count` distinct applications, last updated 7200 seconds before now.
    auto withApps = [&](int count) {
        std::vector<AudioApp> apps;
        for (int i = 0; i < count; ++i)
            apps.push_back(audioApp("org.example.App" + std::to_string(i)));
        return Profile(Uuid::random(), "P", apps, now.addingSeconds(-2 * 3600));
    };
    const QString dot = QString::fromUtf8(" \u00B7 ");
    // Tile summaries give the bare age; only the card says "updated". One application gives the
    // singular "app".
    EXPECT_EQ(ProfileSummary::tile(withApps(0), now), "0 apps" + dot + "2 hours ago");
    EXPECT_EQ(ProfileSummary::tile(withApps(1), now), "1 app" + dot + "2 hours ago");
    EXPECT_EQ(ProfileSummary::card(withApps(2), now), "2 apps" + dot + "updated 2 hours ago");
}

TEST_F(ProfilesCanvasTest, RelativePhrasesUseNamedFormsAndWholeUnits)
{
    // A fixed now, so the phrases do not depend on the clock.
    const Date now(800000000);
    struct Case {
        double secondsAgo;
        const char* phrase;
    };
    // Units are whole and cut down, not rounded. For example, 359 s gives "5 minutes ago" and
    // 10200 s (2.83 h) gives "2 hours ago". One day plus an hour is "yesterday", 14 days is "2
    // weeks ago" and 400 days is "last year".
    for (const Case& c : { Case { 0, "now" }, Case { 30, "30 seconds ago" }, Case { 5 * 60 + 59, "5 minutes ago" },
             Case { 2 * 3600 + 3000, "2 hours ago" }, Case { 86400 + 3600, "yesterday" }, Case { 3 * 86400, "3 days ago" },
             Case { 14 * 86400, "2 weeks ago" }, Case { 400 * 86400, "last year" } })
        EXPECT_EQ(ProfileSummary::relativePhrase(now.addingSeconds(-c.secondsAgo), now).toStdString(), c.phrase)
            << c.secondsAgo;
}

struct ProfileEditorTest : ProfilesCanvasTest {
    ProfileEditor* editor = nullptr;

    void SetUp() override
    {
        makeEmpty();
        // Two ticked applications, so Work starts with two rows and a count of "2".
        tick({ "org.example.Music", "org.example.Call" });
        state->addProfile("Work");
        build();
        editor = canvas->editor();
        ASSERT_NE(editor, nullptr);
    }
};

TEST_F(ProfileEditorTest, StartsCleanWithTheStoredProfile)
{
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->titleText(), "Work");
    EXPECT_EQ(editor->nameField()->text(), "Work");
    EXPECT_EQ(editor->saveButtonText(), "Saved");
    EXPECT_FALSE(editor->isSaveEnabled());
    EXPECT_FALSE(editor->showsDiscard());
    EXPECT_FALSE(editor->showsUnsavedChanges());
    EXPECT_EQ(editor->countText(), "2");
    EXPECT_EQ(editor->rows().size(), 2u);
}

TEST_F(ProfileEditorTest, EditsMarkTheDraftDirtyAndDiscardRestoresIt)
{
    editor->nameField()->setText("Focus");
    // setText does not emit textEdited in Qt, so the signal is emitted by hand to act as typing.
    emit editor->nameField()->textEdited("Focus");
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(editor->titleText(), "Focus");
    EXPECT_TRUE(editor->showsUnsavedChanges());
    EXPECT_TRUE(editor->showsDiscard());
    EXPECT_EQ(editor->saveButtonText(), "Save changes");
    EXPECT_TRUE(editor->isSaveEnabled());
    EXPECT_EQ(profile(0).name, "Work"); // nothing reaches the state before saving

    // An empty name leaves the title as "Untitled" without changing the stored name.
    editor->setName("");
    EXPECT_EQ(editor->titleText(), "Untitled");

    editor->discard();
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->titleText(), "Work");
    EXPECT_EQ(editor->nameField()->text(), "Work");
    EXPECT_FALSE(editor->showsDiscard());
    EXPECT_EQ(editor->saveButtonText(), "Saved");
}

TEST_F(ProfileEditorTest, SaveStoresTheDraftUnderItsID)
{
    const Uuid id = profile(0).id;
    // Whitespace is saved as it is, with no trimming and no fallback name.
    editor->setName("  ");
    editor->setGain(0, 0.25);
    editor->toggleMute(1);
    editor->setRoute(1, std::string("usb-headset"));
    editor->save();
    EXPECT_FALSE(editor->isDirty());
    ASSERT_EQ(state->profiles().size(), 1u);
    EXPECT_EQ(profile(0).id, id);
    EXPECT_EQ(profile(0).name, "  ");
    EXPECT_FLOAT_EQ(profile(0).apps[0].gain, 0.25f);
    EXPECT_TRUE(profile(0).apps[1].muted);
    EXPECT_EQ(profile(0).apps[1].routedDeviceUID, "usb-headset");
    EXPECT_EQ(editor->titleText(), "  ");
    // Saving keeps the same editor rather than rebuilding it.
    EXPECT_EQ(canvas->editor(), editor);
}

TEST_F(ProfileEditorTest, ApplyNowAppliesTheStoredProfileNotTheDraft)
{
    const std::string first = profile(0).apps[0].bundleID;
    const float stored = profile(0).apps[0].gain;
    // The live mixer gain moves away from the stored gain, so the check after applying shows which
    // value was used.
    state->setGain(0.4f, first);
    editor->setGain(0, 0.1);
    editor->applyNow();
    settle();
    EXPECT_EQ(state->activeProfileID(), profile(0).id);
    EXPECT_FLOAT_EQ(gainOf(first), stored);
    EXPECT_TRUE(editor->isDirty());
    EXPECT_TRUE(editor->showsUnsavedChanges());
    EXPECT_TRUE(editor->showsActiveBadge());
}

TEST_F(ProfileEditorTest, RowsFollowTheirApplicationAndStaleIndexesDoNothing)
{
    editor->syncFromMixer();
    // The row for Radio added here is expected to read 70%, the gain a newly added application
    // starts with.
    editor->addPicked({ "org.example.Radio", "Radio", "", false });
    ASSERT_EQ(editor->rows().size(), 3u);
    EXPECT_EQ(editor->rows()[2]->nameText(), "Radio");
    EXPECT_EQ(editor->rows()[2]->percentText(), "70%");

    ProfileEditorRow* second = editor->rows()[1];
    const QString secondName = second->nameText();
    editor->removeApp(0);
    ASSERT_EQ(editor->draft().apps.size(), 2u);
    // Rows follow their application: removing index 0 shifts the second row to index 0 without
    // rebuilding it.
    EXPECT_EQ(editor->rows()[0], second); // the first row went; the second moved up with its application
    EXPECT_EQ(second->nameText(), secondName);
    EXPECT_EQ(editor->draft().apps[1].bundleID, "org.example.Radio");
    EXPECT_EQ(editor->countText(), "2");
    // The row edits the application at its current index, 0, not the index it was created at.
    emit second->slider()->valueEdited(0.25); // it edits its application where it is now
    EXPECT_FLOAT_EQ(editor->draft().apps[0].gain, 0.25f);

    editor->save();
    // With two applications, indexes 2 and 7 are past the end and -1 is before the start; each
    // call must leave the saved draft clean.
    for (int stale : { 2, 7, -1 }) {
        editor->setGain(stale, 0.5);
        editor->toggleMute(stale);
        editor->setRoute(stale, std::string("x"));
        editor->removeApp(stale);
    }
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->draft().apps.size(), 2u);

    // Index 1 is removed before 0, so the second call still names an application that exists.
    editor->removeApp(1);
    editor->removeApp(0);
    EXPECT_TRUE(editor->showsEmptyState());
    EXPECT_EQ(editor->countText(), "0");
    EXPECT_TRUE(editor->isDirty());
}

TEST_F(ProfileEditorTest, ASliderDragEditsTheDraftThroughItsRow)
{
    // 0.999 shows as "99%", so the percentage is cut down, not rounded. The stored gain stays at
    // 1.0 because the drag edits only the draft.
    emit editor->rows()[1]->slider()->valueEdited(0.999);
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(editor->rows()[1]->percentText(), "99%");
    EXPECT_FLOAT_EQ(profile(0).apps[1].gain, 1.0f);
}

TEST_F(ProfileEditorTest, TextFieldsArePaintedLikeTheOtherControlsNotStyledBySheets)
{
    editor->openPicker();
    ASSERT_NE(editor->picker(), nullptr);
    // Neither the editor nor the picker may carry a style sheet on any child widget.
    for (QWidget* root : { static_cast<QWidget*>(editor), static_cast<QWidget*>(editor->picker()) })
        for (QWidget* widget : root->findChildren<QWidget*>())
            EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->metaObject()->className();

    // The name field: one line of its font padded by Spacing.s above and below, on the plain
    // surface card.
    QLineEdit* field = editor->nameField();
    field->resize(300, field->sizeHint().height());
    // For example, the height is one line of the body-emphasis font, plus 2, plus Spacing::s above
    // and below.
    EXPECT_EQ(field->height(), QFontMetrics(Font::bodyEmphasis()).height() + 2 + 2 * int(Spacing::s));
    // Renders onto black, so any pixel a widget leaves unpainted differs from the card's.
    auto rendered = [](QWidget& widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    Surface card(Surface::Variant::plain, 0, Corner::card);
    card.resize(field->size());
    const QImage fieldImage = rendered(*field);
    const QImage cardImage = rendered(card);
    // The samples are the top middle, a point 4 in from the left edge and the left edge itself,
    // all halfway down.
    for (QPoint at : { QPoint(150, 0), QPoint(4, field->height() / 2), QPoint(0, field->height() / 2) })
        EXPECT_EQ(fieldImage.pixel(at), cardImage.pixel(at)) << at.x() << "," << at.y();
}

TEST_F(ProfileEditorTest, PickedApplicationsAreAddedOnceAndMarkedInThePicker)
{
    editor->openPicker();
    ASSERT_NE(editor->picker(), nullptr);
    EXPECT_TRUE(editor->picker()->isAdded("org.example.Music"));
    // A browsed entry the draft already holds is not added again.
    editor->addPicked({ "org.example.Music", "Music", "/x.desktop", false });
    EXPECT_EQ(editor->draft().apps.size(), 2u);
    editor->addPicked({ "org.example.Radio", "Radio", "", false });
    ASSERT_EQ(editor->draft().apps.size(), 3u);
    const AudioApp& added = editor->draft().apps.back();
    // A newly picked application starts at 0.7 gain, unmuted and routed to no device.
    EXPECT_FLOAT_EQ(added.gain, 0.7f);
    EXPECT_FALSE(added.muted);
    EXPECT_FALSE(added.routedDeviceUID);
    editor->picker()->dismiss();
    EXPECT_FALSE(editor->isShowingPicker());
}

TEST_F(ProfileEditorTest, SelectingAnotherProfileDropsUnsavedEdits)
{
    state->addProfile("Home");
    settle();
    editor->setName("Changed");
    // Selecting Home reloads the same editor, so the unsaved name is dropped and Work keeps its
    // stored name.
    canvas->select(profile(1).id);
    EXPECT_EQ(canvas->editor(), editor); // the same editor, reloaded
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->titleText(), "Home");
    EXPECT_EQ(profile(0).name, "Work");
}

} // namespace
} // namespace tw::test
