/*
 * Tests the auto-duck section. It checks the static mappings between slider positions and the
 * rule's target gain, fade and restore delay. It then builds a canvas over the fixture's state and
 * edits the duck rule through its sliders, switch rows and app picker. Edits go into the state's
 * duck rule and, after settle, come back as row texts, list counts and the persisted rule, so each
 * test reads both the state and the widgets.
 */
#include "CanvasHarness.h"

#include "Tonewarden/mainwindow/AppPicker.h"
#include "Tonewarden/mainwindow/AutoDuckCanvas.h"
#include "Tonewarden/mainwindow/DuckAppList.h"
#include "Tonewarden/mainwindow/DuckAppRow.h"
#include "Tonewarden/mainwindow/SwitchToggle.h"
#include "Tonewarden/mainwindow/TitledSliderRow.h"
#include "Tonewarden/design/LevelSlider.h"

#include <memory>

namespace tw::test {
namespace {

using List = AutoDuckCanvas::List;

// The expected values show fade is 50 + 950 × position ms and restore delay is 5000 × position ms,
// both truncated: 0.53 gives 50 + 503.5 → 553 and 2650. Target shows the gain as a truncated
// percentage, so float 0.53 shows 52%.
TEST(AutoDuckMapping, SliderPositionsAndTexts)
{
    struct Case {
        double position;
        const char* target;
        std::int64_t fade;
        std::int64_t restore;
    };
    // Ends, the defaults' neighbourhood and one scroll step (0.02) either way.
    // A step down from 0.3 in double precision lies just below 0.28: 0.3 - 0.02 times 5000
    // truncates to 1399.
    for (const Case& c : { Case { 0.0, "0%", 50, 0 }, Case { 1.0, "100%", 1000, 5000 }, Case { 0.3, "30%", 335, 1500 },
             Case { 0.3 + 0.02, "32%", 354, 1600 }, Case { 0.3 - 0.02, "28%", 316, 1399 },
             Case { 0.53, "52%", 553, 2650 } }) {
        EXPECT_EQ(AutoDuckCanvas::targetDisplay(float(c.position)).toStdString(), c.target) << c.position;
        EXPECT_EQ(AutoDuckCanvas::fadeMillis(c.position), c.fade) << c.position;
        EXPECT_EQ(AutoDuckCanvas::restoreDelayMillis(c.position), c.restore) << c.position;
    }
    // One step up from 300 ms gives 319 ms.
    EXPECT_EQ(AutoDuckCanvas::fadeMillis(AutoDuckCanvas::fadePosition(300) + 0.02), 319);
    // fadePosition inverts the fade mapping as (300 − 50) / 950; adding one 0.02 step adds 19 ms
    // on top of that.
    EXPECT_NEAR(AutoDuckCanvas::fadePosition(300), 250.0 / 950.0, 1e-12);
    EXPECT_DOUBLE_EQ(AutoDuckCanvas::restorePosition(1500), 0.3);
    // Stored values beyond the slider's reach are read unclamped.
    EXPECT_GT(AutoDuckCanvas::fadePosition(1500), 1.0);
    // Positions are not clamped to 0..1 when read back: 10000 ms of restore delay gives 10000 /
    // 5000 = 2.0.
    EXPECT_DOUBLE_EQ(AutoDuckCanvas::restorePosition(10000), 2.0);
    EXPECT_EQ(AutoDuckCanvas::millisDisplay(10000), "10000 ms");
}

struct AutoDuckCanvasTest : CanvasTest {
    std::unique_ptr<AutoDuckCanvas> canvas;

    AutoDuckCanvas& build()
    {
        canvas = std::make_unique<AutoDuckCanvas>(makeContext());
        return *canvas;
    }
};

TEST_F(AutoDuckCanvasTest, ShowsTheDefaultRule)
{
    build();
    EXPECT_EQ(canvas->targetRow()->displayText(), "30%");
    EXPECT_EQ(canvas->fadeRow()->displayText(), "300 ms");
    EXPECT_EQ(canvas->restoreRow()->displayText(), "1500 ms");
    EXPECT_NEAR(canvas->fadeRow()->slider()->value(), 250.0 / 950.0, 1e-9);
    EXPECT_TRUE(canvas->targetRow()->captionText().isEmpty());
    // In the default rule only the restore row carries a caption.
    EXPECT_FALSE(canvas->restoreRow()->captionText().isEmpty());
    // The default rule lists 8 trigger and 14 ducked applications, all switched on, so no disabled
    // group is shown.
    EXPECT_EQ(canvas->list(List::trigger)->countText(), "8 apps");
    EXPECT_EQ(canvas->list(List::ducked)->countText(), "14 apps");
    EXPECT_FALSE(canvas->list(List::trigger)->showsDisabledGroup());
}

TEST_F(AutoDuckCanvasTest, SlidersWriteOnlyTheirOwnField)
{
    build();
    const DuckRule before = state->duckRule();
    // Emitting valueEdited acts as a user edit of each slider. Each slider must change only its
    // own field, and both bundle ID lists must come through unchanged.
    emit canvas->fadeRow()->slider()->valueEdited(0.0);
    emit canvas->restoreRow()->slider()->valueEdited(1.0);
    emit canvas->targetRow()->slider()->valueEdited(0.5);
    settle();
    const DuckRule& rule = state->duckRule();
    // Position 0 maps to 50 ms and position 1 to 5000 ms, the ends of the two ranges.
    EXPECT_EQ(rule.fadeMillis, 50);
    EXPECT_EQ(rule.restoreDelayMillis, 5000);
    EXPECT_FLOAT_EQ(rule.targetGain, 0.5f);
    EXPECT_EQ(rule.triggerBundleIDs, before.triggerBundleIDs);
    EXPECT_EQ(rule.duckedBundleIDs, before.duckedBundleIDs);
    EXPECT_EQ(canvas->fadeRow()->displayText(), "50 ms");
    EXPECT_EQ(canvas->restoreRow()->displayText(), "5000 ms");
    EXPECT_EQ(canvas->targetRow()->displayText(), "50%");
    // The edit also persists the rule under its defaults key.
    EXPECT_TRUE(defaults.dataValue("tonewarden.duckRule"));
}

TEST_F(AutoDuckCanvasTest, SwitchingMovesApplicationsBetweenMembersAndDisabledDefaults)
{
    // The state is made first so the rule can be changed before the canvas reads it.
    make();
    state->mutateDuckRule([](DuckRule& rule) { rule.triggerBundleIDs = { "us.zoom.xos", "org.example.Added" }; });
    build();
    DuckAppList* triggers = canvas->list(List::trigger);
    EXPECT_EQ(triggers->countText(), "2 apps");
    EXPECT_TRUE(triggers->showsDisabledGroup());
    // One of the 8 default triggers is kept, so the other 7 are shown as disabled defaults.
    EXPECT_EQ(triggers->disabledOrder().size(), 7u);
    EXPECT_TRUE(triggers->row("us.zoom.xos")->isOn());
    EXPECT_FALSE(triggers->row("com.hnc.Discord")->isOn());

    // A default switched off stays listed under the disabled defaults.
    DuckAppRow* zoom = triggers->row("us.zoom.xos");
    zoom->toggle()->click();
    settle();
    EXPECT_FALSE(state->duckRule().triggerBundleIDs.contains("us.zoom.xos"));
    // The same row object stays, moved into the disabled group rather than rebuilt.
    EXPECT_EQ(triggers->row("us.zoom.xos"), zoom);
    EXPECT_FALSE(zoom->isOn());
    EXPECT_EQ(triggers->countText(), "1 app");

    // An added application switched off leaves the list.
    triggers->row("org.example.Added")->toggle()->click();
    settle();
    // A non-default application has no disabled place to go, so its row disappears; all 8 defaults
    // are now disabled.
    EXPECT_EQ(triggers->row("org.example.Added"), nullptr);
    EXPECT_EQ(triggers->countText(), "0 apps");
    EXPECT_EQ(triggers->disabledOrder().size(), 8u);

    // Switching every default back on removes the group; the other list is untouched.
    for (const auto& id : DuckRule::defaultMeetingApps())
        canvas->toggle(List::trigger, id, true);
    settle();
    EXPECT_FALSE(triggers->showsDisabledGroup());
    // Only the 8 defaults count now, since the added application already left the list.
    EXPECT_EQ(triggers->countText(), "8 apps");
    EXPECT_EQ(state->duckRule().duckedBundleIDs, DuckRule::defaultMusicApps());
}

TEST_F(AutoDuckCanvasTest, RowsAreOrderedByDisplayNameIgnoringCase)
{
    launch("org.example.b", "zebra");
    launch("org.example.a", "Swan");
    launch("org.example.c", "apple");
    make();
    state->mutateDuckRule([](DuckRule& rule) { rule.duckedBundleIDs = { "org.example.a", "org.example.b", "org.example.c" }; });
    build();
    // Sorting is by display name ignoring case (apple, Swan, zebra), regardless of the bundle IDs.
    EXPECT_THAT(canvas->list(List::ducked)->memberOrder(),
        testing::ElementsAre("org.example.c", "org.example.a", "org.example.b"));
}

TEST_F(AutoDuckCanvasTest, APickJoinsTheListItWasOpenedFor)
{
    build();
    canvas->openPicker(List::ducked);
    AppPicker* picker = canvas->picker(List::ducked);
    ASSERT_NE(picker, nullptr);
    // The picker opened for the ducked list marks that list's members as added, not the trigger
    // list's.
    EXPECT_TRUE(picker->isAdded("com.spotify.client"));
    EXPECT_FALSE(picker->isAdded("us.zoom.xos"));
    picker->pickRow({ "org.example.Radio", "Radio", "", true });
    settle();
    EXPECT_TRUE(state->duckRule().duckedBundleIDs.contains("org.example.Radio"));
    EXPECT_FALSE(state->duckRule().triggerBundleIDs.contains("org.example.Radio"));
    // The pick joins only the ducked list, giving 14 defaults plus one, and closes the picker.
    EXPECT_EQ(canvas->list(List::ducked)->countText(), "15 apps");
    EXPECT_EQ(canvas->picker(List::ducked), nullptr);
}

} // namespace
} // namespace tw::test
