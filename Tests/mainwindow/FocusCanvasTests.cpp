/*
 * Tests the focus section. Static helpers are checked for time text, length sliders and the
 * progress ring. A canvas on the fixture's state and virtual clock then runs a focus cycle and
 * edits the chooser of focus applications. The chooser lists added candidates and mixer
 * applications; selecting, removing and picking write the state's focus bundle ID and candidate
 * list, which settle() brings back to the tiles. Keyboard tests check that Tab reaches each tile
 * and that Return and Delete act like pointer clicks.
 */
#include "CanvasHarness.h"
#include "Support/qt/KeyboardWalk.h"

#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/FocusAppCell.h"
#include "Tonewarden/mainwindow/FocusAppChooser.h"
#include "Tonewarden/mainwindow/FocusCanvas.h"
#include "Tonewarden/mainwindow/TitledSliderRow.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/RingProgress.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/mainwindow/AddFocusAppCell.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>

namespace tw::test {
namespace {

using Phase = AppState::PomodoroPhase;
using testing::ElementsAre;

TEST(FocusMapping, FormatsRemainingTimeTruncated)
{
    // Seconds are truncated, not rounded: 1499.7 s gives 24:59. Minutes are not rolled into hours,
    // so 3600 s gives 60:00.
    EXPECT_EQ(FocusCanvas::formatSeconds(24 * 60 + 59.7), "24:59");
    EXPECT_EQ(FocusCanvas::formatSeconds(59), "0:59");
    EXPECT_EQ(FocusCanvas::formatSeconds(3600), "60:00");
    EXPECT_EQ(FocusCanvas::formatSeconds(0), "0:00");
}

TEST(FocusMapping, LengthSlidersMoveInWholeClampedMinutes)
{
    // The expected values show focus is 60 × position and break is 30 × position minutes,
    // truncated, then raised to at least 5 and 1. For example, 0.09 gives 5.4 → 5 and 2.7 → 2, and
    // 0.05 gives a break of 1.5 → 1.
    struct Case {
        double position;
        std::int64_t focus;
        std::int64_t breakLength;
    };
    for (const Case& c : { Case { 0.0, 5, 1 }, Case { 0.09, 5, 2 }, Case { 0.05, 5, 1 }, Case { 0.5, 30, 15 },
             Case { 0.999, 59, 29 }, Case { 1.0, 60, 30 } }) {
        EXPECT_EQ(FocusCanvas::focusMinutes(c.position), c.focus) << c.position;
        EXPECT_EQ(FocusCanvas::breakMinutes(c.position), c.breakLength) << c.position;
    }
    // Positions invert the scale without clamping: 90 break minutes over 30 give 3.0.
    EXPECT_DOUBLE_EQ(FocusCanvas::focusPosition(25), 25.0 / 60.0);
    EXPECT_DOUBLE_EQ(FocusCanvas::breakPosition(90), 3.0); // read unclamped
}

TEST(FocusMapping, RingInfoPerPhase)
{
    // A fixed instant; each phase below is set relative to it.
    const Date now(1000);
    auto idle = FocusCanvas::ringInfo(Phase::idle(), now, 25, 5);
    EXPECT_EQ(idle.progress, 0);
    EXPECT_EQ(idle.label, "25:00");
    // Progress is elapsed time over the focus length: 20 min left of 25 gives 1 − 1200/1500 = 0.2.
    auto focus = FocusCanvas::ringInfo(Phase::focus(now.addingSeconds(20 * 60)), now, 25, 5);
    EXPECT_DOUBLE_EQ(focus.progress, 0.2);
    EXPECT_EQ(focus.label, "20:00");
    // The total is the current setting: shortened below the remaining time the progress goes negative.
    EXPECT_DOUBLE_EQ(FocusCanvas::ringInfo(Phase::focus(now.addingSeconds(20 * 60)), now, 5, 5).progress, -3.0);
    // A break that ended 3 s ago counts as no time left, so progress stays at 1 and the label at
    // 0:00 instead of going past them.
    auto over = FocusCanvas::ringInfo(Phase::breakUntil(now.addingSeconds(-3)), now, 25, 5);
    EXPECT_DOUBLE_EQ(over.progress, 1.0);
    EXPECT_EQ(over.label, "0:00");
    // The start label uses the minutes passed in.
    EXPECT_EQ(FocusCanvas::primaryButtonLabel(Phase::idle(), 60), "Start 60-minute focus");
}

struct FocusCanvasTest : CanvasTest {
    std::unique_ptr<FocusCanvas> canvas;

    FocusCanvas& build()
    {
        canvas = std::make_unique<FocusCanvas>(makeContext());
        return *canvas;
    }
};

TEST_F(FocusCanvasTest, RunsThroughTheCycleOnTheVirtualClock)
{
    build();
    // Idle shows the full focus length and no cancel control.
    EXPECT_EQ(canvas->ringLabel(), "25:00");
    EXPECT_EQ(canvas->ringCaptionText(), "ready");
    EXPECT_EQ(canvas->titleText(), "Ready to focus");
    EXPECT_EQ(canvas->subtitleText(), "Hit start, tonewarden takes care of the noise.");
    EXPECT_EQ(canvas->primaryButton()->label().text, "Start 25-minute focus");
    EXPECT_EQ(canvas->primaryButton()->label().symbol, "play.fill");
    EXPECT_FALSE(canvas->showsCancel());
    EXPECT_EQ(canvas->focusRow()->displayText(), "25 min");
    EXPECT_EQ(canvas->breakRow()->displayText(), "5 min");

    // primaryAction starts a focus phase; the label still reads 25:00 because the clock has not
    // moved.
    canvas->primaryAction();
    settle();
    EXPECT_EQ(canvas->titleText(), "Deep work in progress");
    EXPECT_EQ(canvas->ringCaptionText(), "focus");
    EXPECT_EQ(canvas->primaryButton()->label().text, "Skip to break");
    EXPECT_EQ(canvas->primaryButton()->label().symbol, "forward.end.fill");
    EXPECT_TRUE(canvas->showsCancel());
    EXPECT_EQ(canvas->ringLabel(), "25:00");

    // Moving only the clock runs no scheduled work, so refreshRing redraws by hand; 0.3 s elapsed
    // leaves 1499.7 s, truncated to 24:59.
    scheduler.clock().advance(std::chrono::milliseconds(300));
    canvas->refreshRing();
    EXPECT_EQ(canvas->ringLabel(), "24:59");
    // Five more minutes leave 1199.7 s, which shows 19:59 with progress 300.3/1500.
    scheduler.advance(std::chrono::minutes(5));
    canvas->refreshRing();
    EXPECT_EQ(canvas->ringLabel(), "19:59");
    EXPECT_NEAR(canvas->ring()->progress(), (300.3) / 1500.0, 1e-6);

    // The skip takes effect at the scheduler's next tick, hence the one-second advance before the
    // break texts appear.
    canvas->primaryAction(); // skip to the break, taken at the next tick
    scheduler.advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(canvas->titleText(), "Take a breath");
    EXPECT_EQ(canvas->subtitleText(), "Volumes restored. Stretch, water, breathe.");
    EXPECT_EQ(canvas->ringCaptionText(), "break");
    EXPECT_EQ(canvas->primaryButton()->label().text, "Skip to idle");

    // Cancelling from the break returns to idle and hides the cancel control again.
    canvas->cancel();
    settle();
    EXPECT_TRUE(state->pomodoroPhase().isIdle());
    EXPECT_EQ(canvas->titleText(), "Ready to focus");
    EXPECT_FALSE(canvas->showsCancel());
}

TEST_F(FocusCanvasTest, LengthSlidersWriteTheStateAndTheIdleTexts)
{
    build();
    // Position 1 gives 60 minutes, and 0 is raised to 1 break minute; while idle, the ring label
    // and start button follow the new focus length.
    emit canvas->focusRow()->slider()->valueEdited(1.0);
    emit canvas->breakRow()->slider()->valueEdited(0.0);
    settle();
    EXPECT_EQ(state->pomodoroFocusMinutes(), 60);
    EXPECT_EQ(state->pomodoroBreakMinutes(), 1);
    EXPECT_EQ(canvas->ringLabel(), "60:00");
    EXPECT_EQ(canvas->primaryButton()->label().text, "Start 60-minute focus");
    EXPECT_EQ(canvas->focusRow()->displayText(), "60 min");
    EXPECT_EQ(canvas->breakRow()->displayText(), "1 min");
}

TEST_F(FocusCanvasTest, ChooserOffersMixerAndAddedApplicationsByName)
{
    launch("org.example.z", "Zither");
    launch("org.example.m", "mandolin");
    make();
    // Both launched applications are in the mixer; the candidate list adds one unlaunched ID and
    // repeats one already in the mixer.
    tick({ "org.example.z", "org.example.m" });
    state->setFocusCandidateBundleIDs({ "org.example.added", "org.example.z" });
    build();
    FocusAppChooser* chooser = canvas->chooser();
    // The repeated ID appears once, and entries sort by shown name ignoring case: Added, mandolin,
    // Zither.
    EXPECT_THAT(chooser->candidates(), ElementsAre("org.example.added", "org.example.m", "org.example.z"));
    EXPECT_THAT(chooser->cellOrder(), ElementsAre("org.example.added", "org.example.m", "org.example.z"));
    EXPECT_TRUE(chooser->noneCell()->isSelected());
    EXPECT_EQ(chooser->cell("org.example.added")->name(), "Added"); // the fallback name from the ID
    EXPECT_TRUE(chooser->cell("org.example.z")->canRemove()); // added and in the mixer
    // Only an added ID can be removed; being in the mixer alone does not allow it.
    EXPECT_FALSE(chooser->cell("org.example.m")->canRemove());

    chooser->cell("org.example.m")->click();
    settle();
    EXPECT_EQ(state->pomodoroFocusBundleID(), "org.example.m");
    EXPECT_TRUE(chooser->cell("org.example.m")->isSelected());
    EXPECT_FALSE(chooser->noneCell()->isSelected());
    // Clicking the selected tile clears the focus application, which selects the none tile again.
    chooser->cell("org.example.m")->click(); // again: cleared
    settle();
    EXPECT_FALSE(state->pomodoroFocusBundleID());
    EXPECT_TRUE(chooser->noneCell()->isSelected());
}

TEST_F(FocusCanvasTest, RemoveButtonShowsOnlyOnHoveredUnselectedAddedTiles)
{
    make();
    tick({ "org.example.mixer" });
    state->setFocusCandidateBundleIDs({ "org.example.added", "org.example.other" });
    state->setPomodoroFocusBundleID(std::string("org.example.other"));
    build();
    FocusAppChooser* chooser = canvas->chooser();
    FocusAppCell* added = chooser->cell("org.example.added");
    FocusAppCell* selected = chooser->cell("org.example.other");
    FocusAppCell* mixer = chooser->cell("org.example.mixer");
    // Hover is set on every tile, so the differences below come only from each tile's kind and
    // selection.
    for (FocusAppCell* cell : { added, selected, mixer, chooser->noneCell() })
        cell->setHovering(true);
    // Only the added, unselected tile shows the remove button on hover; the selected, mixer and
    // none tiles do not.
    EXPECT_TRUE(added->showsRemoveButton());
    EXPECT_FALSE(selected->showsRemoveButton());
    EXPECT_FALSE(mixer->showsRemoveButton());
    EXPECT_FALSE(chooser->noneCell()->showsRemoveButton());
    added->setHovering(false);
    EXPECT_FALSE(added->showsRemoveButton());

    added->setHovering(true);
    // Removing drops the ID from the candidates, removes its tile and persists the list under its
    // defaults key.
    added->removeButton()->click();
    settle();
    EXPECT_FALSE(state->focusCandidateBundleIDs().contains("org.example.added"));
    EXPECT_EQ(chooser->cell("org.example.added"), nullptr);
    EXPECT_TRUE(defaults.dataValue("tonewarden.focusCandidates"));
}

// Every tile of the chooser is a stop of the Tab chain with a name for assistive technology;
// Return picks a tile and Delete removes an added one, as the pointer does.
TEST_F(FocusCanvasTest, TheChooserWorksFromTheKeyboard)
{
    make();
    tick({ "org.example.mixer" });
    state->setFocusCandidateBundleIDs({ "org.example.added" });
    build();
    canvas->show();
    // Tab focus needs the canvas shown and active.
    QApplication::setActiveWindow(canvas.get());
    FocusAppChooser* chooser = canvas->chooser();
    const std::vector<QWidget*> tiles { chooser->noneCell(), chooser->cell("org.example.added"),
        chooser->cell("org.example.mixer"), chooser->addCell() };
    const std::vector<QWidget*> reached = tabWalk(chooser->noneCell(), canvas.get());
    for (QWidget* tile : tiles)
        EXPECT_NE(std::find(reached.begin(), reached.end(), tile), reached.end())
            << tile->accessibleName().toStdString() << " is not reached by Tab";
    EXPECT_THAT(misreadControls(reached, chooser), testing::IsEmpty());
    // Focus given by Tab shows the tile's focus ring.
    chooser->noneCell()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(chooser->noneCell()->showsFocusRing());

    // Return on a tile selects it, as a click does.
    QTest::keyClick(chooser->cell("org.example.mixer"), Qt::Key_Return);
    settle();
    EXPECT_EQ(state->pomodoroFocusBundleID(), "org.example.mixer");
    QTest::keyClick(chooser->cell("org.example.mixer"), Qt::Key_Delete); // in the mixer, not added: stays
    // Delete removes only added tiles: the mixer tile before this one stays, and the added one
    // goes.
    QTest::keyClick(chooser->cell("org.example.added"), Qt::Key_Delete);
    settle();
    EXPECT_FALSE(state->focusCandidateBundleIDs().contains("org.example.added"));
    EXPECT_NE(chooser->cell("org.example.mixer"), nullptr);
}

TEST_F(FocusCanvasTest, APickedApplicationIsAddedAndChosen)
{
    make();
    tick({ "org.example.mixer" });
    build();
    FocusAppChooser* chooser = canvas->chooser();
    // The picker marks mixer applications as already added.
    chooser->openPicker();
    ASSERT_NE(chooser->picker(), nullptr);
    EXPECT_TRUE(chooser->picker()->isAdded("org.example.mixer"));
    // A pick both adds the ID to the candidates and makes it the focus application, then closes
    // the picker.
    chooser->picker()->pickRow({ "org.example.noise", "Noise", "", false });
    settle();
    EXPECT_TRUE(state->focusCandidateBundleIDs().contains("org.example.noise"));
    EXPECT_EQ(state->pomodoroFocusBundleID(), "org.example.noise");
    ASSERT_NE(chooser->cell("org.example.noise"), nullptr);
    EXPECT_TRUE(chooser->cell("org.example.noise")->isSelected());
    EXPECT_EQ(chooser->picker(), nullptr);
}

} // namespace
} // namespace tw::test
