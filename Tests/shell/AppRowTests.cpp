/*
 * Checks the row that shows one application in the shell: its tooltip and help text, the percent
 * label, scroll nudges, the routing menu, and how it looks when muted, ducked or hovered. Most
 * cases build the state through the ShellTest fixture (make, tick, onDevices), then build a row
 * from one AudioApp with its live and ducked flags. After changing the state, a test passes the
 * app back through update() before it checks what the row shows. Animated cases drive time by hand
 * through ManualAnimationDriver or the animation clock, so each check sees a known frame.
 */
#include "shell/ShellFixture.h"

#include "Tonewarden/shell/AppRow.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/shell/PullDownButton.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/TextLabel.h"

#include "Support/qt/ClockTicks.h"
#include "Support/qt/ManualAnimationDriver.h"
#include "Support/qt/ShownToolTip.h"

#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace tw::test {
namespace {

using ::testing::ElementsAre;

struct AppRowTest : ShellTest {
    // Each call replaces the previous row, so the returned reference is valid only until the next
    // call.
    AppRow& row(const AudioApp& app, bool isLive = true, bool isDucked = false)
    {
        row_ = std::make_unique<AppRow>(environment(), app, isLive, isDucked);
        row_->resize(340, AppRow::rowHeight);
        return *row_;
    }
    std::unique_ptr<AppRow> row_;
};

TEST(AppRowTooltip, FirstRuleThatHoldsDecides)
{
    // The rules in order: ducked wins over everything, then live, then muted as "<name> is
    // muted.", and otherwise the name alone. The name's markup and ampersand are kept as written.
    struct Case {
        bool ducked, live, muted;
        const char* expected;
    };
    AudioApp app("com.example.player", "Player <b>&</b>", 0.5f, false);
    for (const Case& c : std::vector<Case> {
             { true, true, true, "Ducked because a call is in progress." },
             { true, false, false, "Ducked because a call is in progress." },
             { false, true, true, "Producing audio right now." },
             { false, false, true, "Player <b>&</b> is muted." },
             { false, false, false, "Player <b>&</b>" },
         }) {
        app.muted = c.muted;
        EXPECT_EQ(AppRow::tooltip(app, c.live, c.ducked), c.expected) << c.ducked << c.live << c.muted;
    }
}

// The pointer anywhere on the row (icon, name, device, slider, trailing slot, the gaps)
// brings up the row's help, as written; a name or device the row shows cut off leads it, whole.
// Assistive technology reads the help as the row's description, and the whole name and device
// once, as the names of their labels.
TEST_F(AppRowTest, ThePointerAnywhereOnTheRowShowsItsHelpWithWhatTheRowCutsOff)
{
    make();
    state->onDevices({ device("spk", "Speakers", 10, true), device("usb", "USB Audio Interface Analog Stereo", 11) });
    const std::string longName = "Visual Studio Code - Insiders";
    struct Case {
        std::string name;
        std::optional<std::string> route;
        bool muted, live, ducked;
        QString expected;
    };
    // The long name is cut off at 340 wide, so the help starts with the whole name, and with the
    // device when the app is routed. A muted help that already holds the whole name is not led by
    // it again.
    const Case cases[] {
        { "Music", std::nullopt, false, true, false, "Producing audio right now." },
        { "Music", "spk", false, true, true, "Ducked because a call is in progress." },
        { longName, std::nullopt, false, true, false, "Visual Studio Code - Insiders\nProducing audio right now." },
        { longName, std::nullopt, false, false, true, "Visual Studio Code - Insiders\nDucked because a call is in progress." },
        { longName, "usb", false, true, false,
            "Visual Studio Code - Insiders\nUSB Audio Interface Analog Stereo\nProducing audio right now." },
        { longName, std::nullopt, true, false, false, "Visual Studio Code - Insiders is muted." },
        { "Tom  &  <b>Jerry</b>", std::nullopt, true, false, false, "Tom  &  <b>Jerry</b> is muted." },
        { "AT&amp;T", std::nullopt, false, false, false, "AT&amp;T" },
    };
    for (const Case& c : cases) {
        AudioApp app("a.one", c.name, 0.5f, c.muted);
        app.routedDeviceUID = c.route;
        AppRow& shown = row(app, c.live, c.ducked);
        shown.show();
        QList<QWidget*> parts { shown.slider(), shown.muteButton(), shown.routingButton() };
        for (auto* label : shown.findChildren<TextLabel*>())
            if (label->isVisible())
                parts << label;
        // Points checked: the top centre, 2 pixels down, a point 20 pixels in at mid height over
        // the icon, and the centre of each visible part.
        std::vector<QPoint> points { QPoint(shown.width() / 2, 2), QPoint(20, AppRow::rowHeight / 2) };
        for (QWidget* part : parts)
            points.push_back(part->mapTo(&shown, part->rect().center()));
        for (QPoint at : points)
            EXPECT_EQ(test::toolTipAt(shown, at), c.expected) << c.name << " at " << at.x() << "," << at.y();
        // The accessible description is only the last line of the help, because the labels already
        // name the whole name and device.
        EXPECT_EQ(test::accessibleDescription(shown), c.expected.split('\n').last()) << c.name;
    }
}

TEST(AppRowPercent, TruncatesTheFloatProduct)
{
    // 0.999 × 100 = 99.9, which truncates to 99.
    EXPECT_EQ(AppRow::percent(0.999f), "99%");
    EXPECT_EQ(AppRow::percent(1.0f), "100%");
    // 0.29f × 100 rounds in float to exactly 29.0, so truncation gives 29 and not 28.
    EXPECT_EQ(AppRow::percent(0.29f), "29%");
    EXPECT_EQ(AppRow::percent(0.7f), "70%");
    EXPECT_EQ(AppRow::percent(0.0f), "0%");
    // Gains above 1 are not clamped.
    EXPECT_EQ(AppRow::percent(1.5f), "150%");
}

TEST_F(AppRowTest, ScrollNudgeFollowsTheFlag)
{
    make();
    tick({ "a.one" }, { "a.one" });
    state->setGain(0.01f, "a.one");
    AppRow& shown = row(*state->app("a.one"));

    // From 0.01, three notches down would be -0.005, so the gain is held at 0.
    EXPECT_TRUE(shown.scrollNudge(-3));
    EXPECT_FLOAT_EQ(gainOf("a.one"), 0.0f) << "not below zero";

    // The row is given the current app before each nudge, so it starts from the new gain.
    shown.update(*state->app("a.one"), true, false);
    EXPECT_TRUE(shown.scrollNudge(12));
    // Twelve notches of 0.005 each add 0.06 to 0.
    EXPECT_FLOAT_EQ(gainOf("a.one"), 0.06f);

    flags.setScrollOverRowAdjustsVolume(false);
    shown.update(*state->app("a.one"), true, false);
    // With the flag off, after an update, the nudge returns false and leaves the gain unchanged.
    EXPECT_FALSE(shown.scrollNudge(5));
    EXPECT_FLOAT_EQ(gainOf("a.one"), 0.06f);
}

TEST(AppRowNudge, HalfAPercentPerNotchWithinRange)
{
    EXPECT_FLOAT_EQ(AppRow::nudgedGain(0.5f, 1), 0.505f);
    // 0.995 + 3 × 0.005 = 1.01, which is held at 1.
    EXPECT_FLOAT_EQ(AppRow::nudgedGain(0.995f, 3), 1.0f);
    EXPECT_FLOAT_EQ(AppRow::nudgedGain(0.01f, -3), 0.0f);
}

TEST_F(AppRowTest, RoutingMenuItemsChecksAndChoices)
{
    make();
    tick({ "a.one" }, { "a.one" });
    state->onDevices({ device("spk", "Speakers", 10, true), device("usb", "Desk & Dock", 11) });
    AppRow& shown = row(*state->app("a.one"));
    QMenu* menu = shown.rebuildRoutingMenu();
    // The menu holds System default, a separator, and then one entry for each device: Speakers at
    // 2 and Desk & Dock at 3.
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions().at(0)->text(), "System default");
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
    EXPECT_TRUE(menu->actions().at(1)->isSeparator());
    EXPECT_EQ(menu->actions().at(3)->iconText(), "Desk & Dock");
    EXPECT_FALSE(menu->actions().at(3)->isChecked());
    EXPECT_EQ(shown.deviceLineText(), "");
    EXPECT_EQ(shown.badgeSymbol(), "");

    // Choosing a device writes its UID to the app in the state. After update, the row shows the
    // device line, the headphones badge and a filled routing symbol.
    menu->actions().at(3)->trigger();
    EXPECT_EQ(state->app("a.one")->routedDeviceUID, std::optional<std::string>("usb"));
    shown.update(*state->app("a.one"), true, false);
    EXPECT_EQ(shown.deviceLineText(), "Desk & Dock");
    EXPECT_EQ(shown.badgeSymbol(), "headphones");
    menu = shown.rebuildRoutingMenu();
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
    EXPECT_TRUE(menu->actions().at(3)->isChecked());
    EXPECT_EQ(shown.routingButton()->label().symbol, "headphones.circle.fill");

    // Choosing System default clears the routing back to nullopt.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(state->app("a.one")->routedDeviceUID, std::nullopt);
}

TEST_F(AppRowTest, ARoutedDeviceThatIsGoneShowsNoLineAndNoCheckButKeepsTheBadge)
{
    make();
    // Routed to a UID that no listed device has.
    AppRow& shown = row(AudioApp("a.one", "One", 1.0f, false, std::string("gone")));
    EXPECT_EQ(shown.deviceLineText(), "");
    EXPECT_EQ(shown.badgeSymbol(), "headphones");
    QMenu* menu = shown.rebuildRoutingMenu();
    for (QAction* action : menu->actions())
        EXPECT_FALSE(action->isChecked()) << action->text().toStdString();
}

TEST_F(AppRowTest, MutedRowIsDimmedAndItsButtonUnmutes)
{
    make();
    tick({ "a.one" }, { "a.one" });
    state->toggleMute("a.one");
    AppRow& shown = row(*state->app("a.one"));
    // A muted row draws its content at 0.55 opacity and puts its slider in the muted state.
    EXPECT_DOUBLE_EQ(shown.contentOpacity(), 0.55);
    EXPECT_TRUE(shown.slider()->isMuted());
    EXPECT_EQ(shown.muteButton()->label().symbol, "speaker.slash.fill");
    EXPECT_EQ(shown.muteButton()->label().color, Color::brandRed());
    // The click changes only the state. The row shows the unmuted look after it is updated.
    shown.muteButton()->click();
    EXPECT_FALSE(state->app("a.one")->muted);
    shown.update(*state->app("a.one"), true, false);
    EXPECT_DOUBLE_EQ(shown.contentOpacity(), 1.0);
    EXPECT_EQ(shown.muteButton()->label().symbol, "speaker.wave.2");
}

// A muted row is drawn at 0.55 as a whole, its live pulse with it, once: under the pulse, away
// from the dot and its halo, the row looks like a muted row without a pulse (the pulse's square
// lies over the icon's corner and the background beside it), also when the row repaints on the
// turn of a frame.
TEST_F(AppRowTest, AMutedLiveRowIsDimmedOnceUnderItsPulse)
{
    QTemporaryDir folder;
    const QString iconFile = folder.filePath("icon.png");
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(250, 200, 0));
    ASSERT_TRUE(icon.save(iconFile));
    RunningApplication running = SimulatedWorkspace::app("a.one", "One");
    running.icon = IconRef { "", iconFile.toStdString() };
    workspace.launch(running);
    make();
    tick({ "a.one" }, { "a.one" });
    state->toggleMute("a.one");

    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(90, 100, 140));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // The pulse reaches above its row.
    constexpr int apart = 2 * AppRow::rowHeight;
    window.resize(340, 2 * apart);
    auto* live = new AppRow(environment(), *state->app("a.one"), true, false, &window);
    auto* quiet = new AppRow(environment(), *state->app("a.one"), false, false, &window);
    live->setGeometry(0, AppRow::rowHeight / 2, 340, AppRow::rowHeight);
    quiet->setGeometry(0, AppRow::rowHeight / 2 + apart, 340, AppRow::rowHeight);
    // Frozen, so frames move only through the tick calls below.
    AnimationClock::shared().freeze(std::nullopt);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    for (int frame = 0; frame < 4; ++frame)
        tickClock();
    // Forces a repaint and then a clock tick, so the grab includes a repaint made on the turn of a
    // frame.
    live->QWidget::update();
    sendClockTick();
    settle();

    auto* pulse = live->findChild<LivePulse*>();
    ASSERT_TRUE(pulse && pulse->isVisible());
    const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
    const int last = pulse->width() - 1;
    for (QPoint corner : { QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last) }) {
        const QPoint inLive = pulse->mapTo(&window, corner);
        // Each corner of the pulse's square must match the same point in the quiet row below. Any
        // difference would mean the live row was dimmed twice or differently under the pulse.
        EXPECT_EQ(screen.pixelColor(inLive), screen.pixelColor(inLive + QPoint(0, apart)))
            << corner.x() << "," << corner.y();
    }
    // The dot's green, nearly half of it the background's at 0.55.
    const QColor dot = screen.pixelColor(pulse->mapTo(&window, pulse->rect().center()));
    // A dot more than 20 green below the pulse's own colour shows the 0.55 dimming reached it.
    EXPECT_LT(dot.green(), pulse->color().green() - 20) << "the dot is dimmed with its row";
}

TEST_F(AppRowTest, DuckedRowShowsTheDuckBadgeAndGreySlider)
{
    make();
    // Routed and ducked at once: the duck badge is shown instead of headphones, and 0.999 shows as
    // 99%.
    AppRow& shown = row(AudioApp("a.one", "One", 0.999f, false, std::string("usb")), true, true);
    EXPECT_EQ(shown.badgeSymbol(), "waveform.badge.minus");
    EXPECT_EQ(shown.percentText(), "99%");
    EXPECT_TRUE(shown.slider()->isDucked());
}

TEST_F(AppRowTest, HoverSwapsThePercentForTheControls)
{
    make();
    AppRow& shown = row(AudioApp("a.one", "One", 0.5f, false));
    shown.show();
    // Without hover, the trailing slot shows the percent and hides the controls.
    EXPECT_FALSE(shown.routingButton()->isVisible());
    shown.setHovering(true);
    EXPECT_TRUE(shown.routingButton()->isVisible());
    EXPECT_TRUE(shown.muteButton()->isVisible());
    shown.update(AudioApp("a.one", "One", 0.4f, false), true, false);
    // Updating the row's app does not reset the hover.
    EXPECT_TRUE(shown.isHovering()) << "a refresh keeps the hover";
    shown.setHovering(false);
    EXPECT_FALSE(shown.routingButton()->isVisible());
}

TEST_F(AppRowTest, HoverCrossFadesAndSettlesOnOneContent)
{
    make();
    AppRow& shown = row(AudioApp("a.one", "One", 0.5f, false));
    shown.show();
    ManualAnimationDriver driver;
    // Finds the percent label by its text and reports whether it is showing.
    auto percentShows = [&] {
        for (auto* label : shown.findChildren<TextLabel*>())
            if (label->fullText() == shown.percentText())
                return label->isVisible();
        return false;
    };
    shown.setHovering(true);
    driver.advance(60);
    EXPECT_TRUE(shown.muteButton()->isVisible());
    // At 60 ms, the controls and the percent are both showing while they cross-fade.
    EXPECT_TRUE(percentShows()) << "both show while they cross-fade";
    driver.advance(100);
    EXPECT_FALSE(percentShows());
    shown.setHovering(false);
    driver.advance(60);
    // Hover turned back on after 60 ms of fading out. The row must still end with only the
    // controls showing.
    shown.setHovering(true); // back before the fade ended
    driver.advance(200);
    EXPECT_TRUE(shown.muteButton()->isVisible());
    EXPECT_FALSE(percentShows());
    shown.setHovering(false);
    driver.advance(200);
    EXPECT_FALSE(shown.muteButton()->isVisible());
    EXPECT_TRUE(percentShows());
    // After the last fade, no animation is left running.
    EXPECT_FALSE(driver.isRunning());
}

TEST_F(AppRowTest, SliderWritesTheGain)
{
    make();
    tick({ "a.one" }, { "a.one" });
    AppRow& shown = row(*state->app("a.one"));
    // Sends the signal the slider gives on a user edit. The row writes the new value to the app's
    // gain in the state.
    emit shown.slider()->valueEdited(0.3);
    EXPECT_FLOAT_EQ(gainOf("a.one"), 0.3f);
}

} // namespace
} // namespace tw::test
