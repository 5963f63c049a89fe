/*
 * Drives the mixer panel and its popover through the shared shell fixture. Each test first
 * prepares the model with make(), detector ticks, and device or profile calls. It then builds the
 * panel lazily and checks the rows, header, menus, motion, focus and accessibility. Model changes
 * reach the widgets once turn() has run the refresh. The fixture's scheduler moves clock time for
 * keep-alive windows, percent timeouts and the sleep timer, and tests that create a
 * ManualAnimationDriver step animations with its advance(). The last tests wrap the panel in a
 * Popover to check how opening, closing and losing activation decide when the panel refreshes.
 */
#include "shell/ShellFixture.h"
#include "Support/qt/RepaintCounter.h"
#include "Support/qt/KeyboardWalk.h"

#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/shell/AppRow.h"
#include "Tonewarden/shell/CompactTabsList.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/shell/MixerPanel.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/PullDownButton.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/DesignSystem.h"

#include "Support/qt/ManualAnimationDriver.h"
#include "Support/qt/ShownToolTip.h"
#include "Tonewarden/shell/PullDownButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QSignalSpy>
#include <QPointer>
#include <QTest>

#include <functional>

namespace tw::test {
namespace {

using ::testing::ElementsAre;

// Fixture adding a lazily built panel, so a test can shape the model before the panel first reads
// it.
struct MixerPanelTest : ShellTest {
    MixerPanel& panel()
    {
        // Built on first use and sized to its size hint; every later call returns the same
        // instance, so row and list pointers taken earlier stay comparable.
        if (!panel_) {
            panel_ = std::make_unique<MixerPanel>(environment());
            panel_->resize(panel_->sizeHint());
        }
        return *panel_;
    }
    // A detector tick, then the refresh it asks for.
    void live(std::vector<std::string> ids, std::set<std::string> liveIDs, std::set<std::string> mic = {})
    {
        tick(std::move(ids), std::move(liveIDs), std::move(mic));
        turn();
    }
    // How a row's entry in the list comes and goes.
    static Appearance* appearanceOf(const AppRow* row)
    {
        // Searches only the direct children of the row's entry widget, so it finds the Appearance
        // wrapping that entry and none nested deeper inside the row.
        return row->parentWidget()->findChild<Appearance*>(QString(), Qt::FindDirectChildrenOnly);
    }
    static std::vector<QString> texts(QMenu* menu)
    {
        std::vector<QString> out;
        for (QAction* action : menu->actions())
            out.push_back(action->isSeparator() ? QString("---") : action->text());
        return out;
    }
    static std::vector<QString> checked(QMenu* menu)
    {
        std::vector<QString> out;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                out.push_back(action->iconText());
        return out;
    }

    // Owned by the fixture and destroyed with it at the end of each test.
    std::unique_ptr<MixerPanel> panel_;
};

TEST_F(MixerPanelTest, OneOfThreeApplicationsLiveShowsOneRowAndOneLive)
{
    make();
    panel();
    // Only the one live application gets a row; the other two are known but quiet.
    live({ "a.one", "b.two", "c.three" }, { "b.two" });
    EXPECT_THAT(panel().rowOrder(), ElementsAre("b.two"));
    EXPECT_TRUE(panel().liveCountShown());
    EXPECT_EQ(panel().liveCountText(), "1 live");
    EXPECT_FALSE(panel().showsPlaceholder());
}

TEST_F(MixerPanelTest, RowsFollowTheOrderOfTheListNotOfGoingLive)
{
    make();
    panel();
    // c.three goes live first and a.one joins on the next tick, yet the rows come out in list
    // order.
    live({ "a.one", "b.two", "c.three" }, { "c.three" });
    live({ "a.one", "b.two", "c.three" }, { "c.three", "a.one" });
    EXPECT_THAT(panel().rowOrder(), ElementsAre("a.one", "c.three"));
    EXPECT_EQ(panel().liveCountText(), "2 live");
}

TEST_F(MixerPanelTest, NothingLiveShowsThePlaceholderAndTheCountKeepsItsPlace)
{
    make();
    // The panel is first built after this tick, so it reads a model in which nothing is live.
    live({ "a.one", "b.two" }, {});
    EXPECT_TRUE(panel().showsPlaceholder());
    EXPECT_TRUE(panel().rowOrder().empty());
    EXPECT_FALSE(panel().liveCountShown());
    // Hidden, yet laid out in its place.
    int keptPlaces = 0;
    // Walks every child widget for the label reading "0 live". Its parent holds the pulse and the
    // number, and must be hidden while still retaining its size, so the header does not shift when
    // a count appears.
    for (QWidget* widget : panel().findChildren<QWidget*>()) {
        auto* label = qobject_cast<TextLabel*>(widget);
        if (label && label->fullText() == "0 live") {
            QWidget* count = label->parentWidget(); // the pulse and the number
            EXPECT_TRUE(count->isHidden());
            EXPECT_TRUE(count->sizePolicy().retainSizeWhenHidden());
            ++keptPlaces;
        }
    }
    EXPECT_EQ(keptPlaces, 1);

    panel().placeholderButton()->click();
    // openedWindows is the fixture's record of window requests; the placeholder's button asks for
    // the main window.
    EXPECT_THAT(openedWindows, ElementsAre("main"));
}

TEST_F(MixerPanelTest, RowsAreKeptAcrossTicksAndLeaveWhenTheApplicationGoesQuiet)
{
    make();
    live({ "a.one", "b.two" }, { "a.one", "b.two" });
    AppRow* first = panel().row("a.one");
    ASSERT_NE(first, nullptr);
    live({ "a.one", "b.two" }, { "a.one", "b.two" });
    // The same pointer after a second tick shows that the row was kept rather than rebuilt.
    EXPECT_EQ(panel().row("a.one"), first);
    // Moves past a.one's keep-alive window, so the following tick without it removes its row.
    scheduler.advance(AppState::keepAliveWindow + std::chrono::milliseconds(10));
    live({ "a.one", "b.two" }, { "b.two" });
    EXPECT_EQ(panel().row("a.one"), nullptr);
    EXPECT_THAT(panel().rowOrder(), ElementsAre("b.two"));
}

TEST_F(MixerPanelTest, BrowserTabsShowOnlyUnderALiveBrowserWithTabs)
{
    make();
    panel();
    std::string chrome = "com.google.Chrome";
    std::string safari = "com.apple.Safari";
    live({ chrome, safari }, { chrome });
    // The second browser reports tabs but is not live, so only the live one gets a tab list.
    state->onTabs({ { chrome, { tab(chrome, 1, 1, "Docs", "https://docs.example") } }, { safari, { tab(safari, 1, 1, "News", "https://news.example") } } });
    turn();
    ASSERT_NE(panel().tabs(chrome), nullptr);
    EXPECT_EQ(panel().tabs(safari), nullptr);

    panel().tabs(chrome)->setExpanded(true);
    CompactTabsList* list = panel().tabs(chrome);
    // A tab update for the expanded list keeps the same list object and its expanded state, and it
    // now shows both tabs.
    state->onTabs({ { chrome, { tab(chrome, 1, 1, "Docs", "https://docs.example"), tab(chrome, 1, 2, "Mail", "https://mail.example", true) } } });
    turn();
    EXPECT_EQ(panel().tabs(chrome), list);
    EXPECT_TRUE(list->isExpanded());
    EXPECT_EQ(list->shownTabs().size(), 2u);

    // An empty tab set for the browser removes its list.
    state->onTabs({ { chrome, {} } });
    turn();
    EXPECT_EQ(panel().tabs(chrome), nullptr);
}

TEST_F(MixerPanelTest, DuckBannerTextsAndItsFlag)
{
    make();
    panel();
    EXPECT_FALSE(panel().duckBannerShown());
    std::string zoom = "us.zoom.xos";
    std::string spotify = "com.spotify.client";
    // The third argument marks the call application as using the microphone. That makes the model
    // duck, dimming the music application but not the call.
    live({ zoom, spotify }, { zoom, spotify }, { zoom });
    ASSERT_TRUE(state->isDucking());
    EXPECT_EQ(panel().duckBannerText(), "Music ducked while you're on a call.");
    EXPECT_TRUE(panel().row(spotify)->isDucked());
    EXPECT_FALSE(panel().row(zoom)->isDucked());

    // The flag hides the banner even while ducking goes on; each flip shows only after the refresh
    // that turn() runs.
    flags.setShowDuckBanner(false);
    turn();
    EXPECT_FALSE(panel().duckBannerShown());
    flags.setShowDuckBanner(true);
    turn();
    EXPECT_TRUE(panel().duckBannerShown());
}

TEST_F(MixerPanelTest, DuckBannerWithNothingToDuckNamesTheCall)
{
    make();
    panel();
    std::string zoom = "us.zoom.xos";
    live({ zoom }, { zoom }, { zoom });
    ASSERT_TRUE(state->isDucking());
    ASSERT_TRUE(state->duckedBundleIDs().empty());
    // With the call application alone live there is nothing to dim, so the banner names the call
    // instead.
    EXPECT_EQ(panel().duckBannerText(), "On a call — the call's own audio can't be ducked.");
}

TEST_F(MixerPanelTest, DeviceNameAndIconFollowTheChoice)
{
    make();
    panel();
    // Before any devices are known, the label and icon fall back to "System Output" and the
    // speaker symbol.
    EXPECT_EQ(panel().deviceNameText(), "System Output");
    EXPECT_EQ(panel().deviceIconName(), "speaker.wave.2");
    // With no chosen UID, the label shows the device passed with true, and that device's item is
    // the checked one.
    state->onDevices({ device("spk", "Speakers", 10, true), device("hp", "Tom & Jerry Headphones", 11) });
    turn();
    EXPECT_EQ(panel().deviceNameText(), "Speakers");
    EXPECT_THAT(checked(panel().rebuildDeviceMenu()), ElementsAre("Speakers"));

    QMenu* menu = panel().rebuildDeviceMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* headphones = menu->actions().at(1);
    // The action's text doubles the '&' so it is not taken as a shortcut marker, while iconText
    // keeps the name unaltered.
    EXPECT_EQ(headphones->text(), "Tom && Jerry Headphones");
    EXPECT_EQ(headphones->iconText(), "Tom & Jerry Headphones");
    // Triggering the item writes the device's UID into the model; the icon then follows the new
    // name.
    headphones->trigger();
    turn();
    EXPECT_EQ(state->outputDeviceUID(), std::optional<std::string>("hp"));
    EXPECT_EQ(panel().deviceNameText(), "Tom & Jerry Headphones");
    EXPECT_EQ(panel().deviceIconName(), "headphones");
    EXPECT_THAT(checked(panel().rebuildDeviceMenu()), ElementsAre("Tom & Jerry Headphones"));
}

// The output device and active profile menus cut a long name to the panel's width (they never
// widen it); the pointer on them shows it whole, as written, and it is their accessible name.
TEST_F(MixerPanelTest, ACutDeviceOrProfileNameShowsWholeOnHover)
{
    make();
    removeProfiles();
    // Double spaces, an ampersand and angle brackets would all change if the name were read as a
    // shortcut marker or as rich text, so the checks compare the exact strings.
    const QString device = "USB Audio Interface  &  Dock  Analog Stereo Output With A Long Name";
    const QString profile = "Evening  listening & <late> nights with the family";
    state->onDevices({ ShellTest::device("usb", device.toStdString(), 10, true) });
    state->addProfile(profile.toStdString());
    // Applying the new profile makes it the active one, whose name the profile menu shows.
    state->applyProfile(state->profiles().front().id);
    turn();
    panel().show();
    turn();
    EXPECT_EQ(panel().width(), MixerPanel::panelWidth) << "the names do not widen the panel";
    std::map<QString, PullDownButton*> menus;
    // label().text holds the whole name even when the shown text is cut, so both long names can be
    // looked up by it.
    for (auto* menu : panel().findChildren<PullDownButton*>())
        menus[menu->label().text] = menu;
    for (const QString& name : { device, profile }) {
        ASSERT_TRUE(menus.count(name)) << name.toStdString();
        PullDownButton& menu = *menus[name];
        EXPECT_EQ(test::toolTipAt(menu, menu.rect().center()), name);
        EXPECT_EQ(test::accessibleName(menu), name);
        EXPECT_EQ(test::accessibleDescription(menu), QString()) << "read once, as the name";
    }
    // A name that fits within the menu gets no tooltip.
    state->onDevices({ ShellTest::device("usb", "USB", 10, true) });
    turn();
    PullDownButton* fits = nullptr;
    for (auto* menu : panel().findChildren<PullDownButton*>())
        if (menu->label().text == "USB")
            fits = menu;
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(test::toolTipAt(*fits, fits->rect().center()), QString()) << "a whole name needs no tooltip";
}

TEST_F(MixerPanelTest, AChosenDeviceThatIsGoneShowsTheDefaultAndNoCheck)
{
    make();
    // The chosen UID matches no known device, so the name falls back to the device marked true and
    // no menu item is checked.
    state->setOutputDeviceUID(std::string("gone"));
    state->onDevices({ device("spk", "Speakers", 10, true) });
    EXPECT_EQ(MixerPanel::currentDeviceName(*state), "Speakers");
    EXPECT_TRUE(checked(panel().rebuildDeviceMenu()).empty());
}

TEST(MixerPanelDeviceIcon, ChosenFromTheLowerCasedName)
{
    struct Case {
        const char* name;
        const char* symbol;
    };
    // The cases pin the order of the checks: "Display TV" gives display, so display is matched
    // before tv. "AIRPODS" only matches because the name is lower-cased first, and a name with no
    // match gets the speaker symbol.
    for (const Case& c : std::vector<Case> { { "AirPods Pro", "airpods" }, { "Beats Studio", "airpods" },
             { "External Headphones", "headphones" }, { "USB Headset", "headphones" }, { "Studio Display", "display" },
             { "Living Room TV", "tv" }, { "HDMI Output", "tv" }, { "MacBook Pro Speakers", "speaker.wave.2" },
             { "Display TV", "display" }, { "AIRPODS", "airpods" } })
        EXPECT_EQ(MixerPanel::deviceIcon(c.name), c.symbol) << c.name;
}

TEST_F(MixerPanelTest, MasterPercentShowsForAWhileAfterEachChange)
{
    make();
    panel();
    EXPECT_FALSE(panel().percentShown());
    // 0.29 shows as "29%", drawn in the brand colour while it shows because of a change.
    state->setMasterGain(0.29f);
    EXPECT_TRUE(panel().percentShown());
    EXPECT_EQ(panel().percentText(), "29%");
    EXPECT_EQ(panel().percentColor(), Color::brandSage());

    // Timeline: a change at 0 ms, another at 600 ms, still shown at 1200 ms and hidden at 1501 ms.
    // So the percent stays up for more than 600 ms and at most 901 ms after the latest change.
    scheduler.advance(std::chrono::milliseconds(600));
    state->setMasterGain(0.7f);
    EXPECT_EQ(panel().percentText(), "70%");
    scheduler.advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(panel().percentShown()) << "a newer change restarts the wait";
    scheduler.advance(std::chrono::milliseconds(301));
    EXPECT_FALSE(panel().percentShown());

    // Hovering the output area shows the percent whatever the timer says, in the secondary text
    // colour; leaving hides it again, since the timer has run out by now.
    panel().setOutputHovering(true);
    EXPECT_TRUE(panel().percentShown());
    EXPECT_EQ(panel().percentColor(), Color::textSecondary());
    panel().setOutputHovering(false);
    EXPECT_FALSE(panel().percentShown());
}

// Motion on the virtual animation clock: each way in or out ends where the model is, and
// nothing keeps ticking once it has.
TEST_F(MixerPanelTest, RowsBannerAndPercentMoveAndEndWhereTheModelIs)
{
    make();
    panel();
    std::string zoom = "us.zoom.xos";
    std::string spotify = "com.spotify.client";
    live({ zoom, spotify }, { zoom, spotify });
    // From here on, animations move only when the driver is advanced.
    ManualAnimationDriver driver;
    auto appearance = [&](const std::string& id) { return appearanceOf(panel().row(id)); };
    EXPECT_EQ(appearance(spotify)->progress(), 1) << "the first list appears as it is";

    scheduler.advance(AppState::keepAliveWindow + std::chrono::milliseconds(10));
    live({ zoom, spotify }, { zoom });
    // 100 ms into the fade the leaving row is still listed. After 250 ms and a refresh it is gone,
    // so the fade ends within that time.
    driver.advance(100);
    EXPECT_THAT(panel().rowOrder(), ElementsAre(zoom, spotify)) << "a leaving row keeps its place while it fades";
    driver.advance(150);
    turn();
    EXPECT_THAT(panel().rowOrder(), ElementsAre(zoom)) << "and is gone once it has faded out";

    // The application coming back fades in from below full and arrives within 250 ms. Once it is
    // fully in, its entry has no graphics effect.
    live({ zoom, spotify }, { zoom, spotify });
    EXPECT_LT(appearance(spotify)->progress(), 1);
    driver.advance(250);
    EXPECT_EQ(appearance(spotify)->progress(), 1);
    EXPECT_EQ(panel().row(spotify)->parentWidget()->graphicsEffect(), nullptr) << "drawn directly once in";

    live({ zoom, spotify }, { zoom, spotify }, { zoom });
    ASSERT_TRUE(state->isDucking());
    EXPECT_TRUE(panel().duckBannerShown());
    // The banner is given 600 ms to slide in. After ducking ends it is still shown until another
    // 600 ms have passed.
    driver.advance(600);
    live({ zoom, spotify }, { zoom, spotify });
    scheduler.advance(std::chrono::seconds(30)); // the restore delay
    turn();
    ASSERT_FALSE(state->isDucking());
    EXPECT_TRUE(panel().duckBannerShown()) << "still sliding out";
    driver.advance(600);
    EXPECT_FALSE(panel().duckBannerShown());

    panel().setOutputHovering(true);
    driver.advance(200);
    TextLabel* percent = nullptr;
    for (auto* label : panel().findChildren<TextLabel*>())
        percent = label->fullText() == panel().percentText() ? label : percent;
    ASSERT_NE(percent, nullptr);
    panel().setOutputHovering(false);
    EXPECT_FALSE(panel().percentShown());
    // The percent is reported hidden at once, but its label stays visible for the 50 ms step and
    // is hidden by 200 ms. After that the driver has no animation left running.
    driver.advance(50);
    EXPECT_FALSE(percent->isHidden()) << "fading out";
    driver.advance(150);
    EXPECT_TRUE(percent->isHidden());
    EXPECT_FALSE(driver.isRunning()) << "no frames while nothing moves";
}

TEST_F(MixerPanelTest, AnApplicationLiveAgainWhileItsRowFadesOutKeepsThatRow)
{
    make();
    std::string zoom = "us.zoom.xos";
    std::string spotify = "com.spotify.client";
    live({ zoom, spotify }, { zoom, spotify });
    AppRow* row = panel().row(spotify);
    QWidget* entry = row->parentWidget();
    Appearance* appearance = appearanceOf(row);
    ManualAnimationDriver driver;

    scheduler.advance(AppState::keepAliveWindow + std::chrono::milliseconds(10));
    live({ zoom, spotify }, { zoom });
    driver.advance(100);
    // Captures progress part-way through the fade-out, strictly between 0 and 1.
    qreal faded = appearance->progress();
    ASSERT_GT(faded, 0);
    ASSERT_LT(faded, 1);

    live({ zoom, spotify }, { zoom, spotify });
    EXPECT_EQ(panel().row(spotify), row);
    EXPECT_THAT(panel().rowOrder(), ElementsAre(zoom, spotify)) << "one row for the application";
    // At the moment the application is live again, progress has not jumped; the fade then reverses
    // from that point towards 1.
    EXPECT_EQ(appearance->progress(), faded) << "it comes back from where it was";
    driver.advance(50);
    EXPECT_GT(appearance->progress(), faded);
    EXPECT_LT(appearance->progress(), 1);

    driver.advance(300);
    turn();
    EXPECT_EQ(appearance->progress(), 1);
    EXPECT_EQ(panel().row(spotify), row);
    EXPECT_THAT(panel().rowOrder(), ElementsAre(zoom, spotify));
    EXPECT_FALSE(entry->isHidden());
    // A leaving entry ignores the pointer and is passed over by Tab, as a later test shows. These
    // checks confirm that both return once the row is back.
    EXPECT_FALSE(entry->testAttribute(Qt::WA_TransparentForMouseEvents)) << "it takes the pointer again";
    EXPECT_TRUE(row->slider()->focusPolicy() & Qt::TabFocus) << "and is a Tab stop again";

    scheduler.advance(AppState::keepAliveWindow + std::chrono::milliseconds(10));
    live({ zoom, spotify }, { zoom });
    driver.advance(300);
    turn();
    EXPECT_THAT(panel().rowOrder(), ElementsAre(zoom)) << "and can still leave for good";
}

TEST_F(MixerPanelTest, AnUnchangedMasterGainDoesNotShowThePercent)
{
    make();
    // The gain is set before the panel exists, and setting the same value again is not a change,
    // so no percent appears.
    state->setMasterGain(0.5f);
    panel();
    state->setMasterGain(0.5f);
    EXPECT_FALSE(panel().percentShown());
}

TEST_F(MixerPanelTest, MasterSliderWritesTheMasterGainAndShimmersOnlyWithSomethingLive)
{
    make();
    panel();
    EXPECT_FALSE(panel().masterSlider()->isLive());
    live({ "a.one" }, { "a.one" });
    EXPECT_TRUE(panel().masterSlider()->isLive());
    // The panel's handler for the slider's valueEdited signal writes the master gain.
    emit panel().masterSlider()->valueEdited(0.25);
    EXPECT_FLOAT_EQ(state->masterGain(), 0.25f);
}

TEST_F(MixerPanelTest, ARowDragSurvivesThreeRefreshTicks)
{
    make();
    live({ "a.one" }, { "a.one" });
    panel().show();
    AppRow* row = panel().row("a.one");
    ASSERT_NE(row, nullptr);
    LevelSlider* slider = row->slider();
    int y = slider->height() / 2;
    // Pressing at a quarter of the width starts a drag. Each round moves the pointer 5 px further,
    // lets one detector interval pass and runs a tick; the row, its slider and the drag must all
    // survive.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 4, y));
    ASSERT_TRUE(slider->isDragging());
    for (int i = 0; i < 3; ++i) {
        QTest::mouseMove(slider, QPoint(slider->width() / 4 + 5 * (i + 1), y));
        scheduler.advance(std::chrono::milliseconds(150)); // one detector interval
        live({ "a.one" }, { "a.one" });
        ASSERT_EQ(panel().row("a.one"), row) << "tick " << i;
        ASSERT_EQ(row->slider(), slider);
        EXPECT_TRUE(slider->isDragging()) << "tick " << i;
    }
    // Releasing at half width commits the slider's value as the application's gain, below full.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, y));
    EXPECT_FLOAT_EQ(gainOf("a.one"), float(slider->value()));
    EXPECT_LT(gainOf("a.one"), 1.0f);
}

// A value that reaches the model from elsewhere during a drag (a volume key, a profile, the
// main window) is where the slider ends when the drag does, and is not written back.
TEST_F(MixerPanelTest, ASliderShowsTheModelsValueWhenItsDragEnds)
{
    make();
    live({ "a.one" }, { "a.one" });
    panel().show();
    struct Case {
        const char* name;
        LevelSlider* slider;
        std::function<void()> changeElsewhere;
        std::function<float()> model;
    };
    // Each case pairs a slider with a write of 0.8 from outside the panel and a reader for the
    // model value that write changes.
    const std::vector<Case> cases {
        { "application row", panel().row("a.one")->slider(), [&] { state->setGain(0.8f, "a.one"); },
            [&] { return gainOf("a.one"); } },
        { "master", panel().masterSlider(), [&] { state->setMasterGain(0.8f); }, [&] { return state->masterGain(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelSlider* slider = c.slider;
        int y = slider->height() / 2;
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 4, y));
        turn();
        // The spy starts after the press, so it counts any write made during the outside change or
        // at release. It must stay at zero, because the slider takes the model's 0.8 on release
        // without sending it back.
        QSignalSpy writes(slider, &LevelSlider::valueEdited);
        c.changeElsewhere();
        turn();
        // The pointer still sits at a quarter of the width, whose value differs from 0.8, so the
        // thumb has not followed the model.
        EXPECT_NE(float(slider->value()), c.model()) << "mid-drag the thumb stays under the pointer";
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 4, y));
        turn();
        EXPECT_FLOAT_EQ(float(slider->value()), 0.8f);
        EXPECT_FLOAT_EQ(c.model(), 0.8f);
        EXPECT_EQ(writes.count(), 0);
    }
}

TEST_F(MixerPanelTest, ProfileMenuLabelItemsAndSaving)
{
    make();
    // With every profile removed, the menu holds only a separator, the save item and the window
    // item.
    removeProfiles();
    panel();
    EXPECT_EQ(panel().profileLabelText(), "Default");
    EXPECT_THAT(texts(panel().rebuildProfileMenu()),
        ElementsAre("---", "Save current as new profile…", "Open tonewarden window…"));
    // Item 1 is "Save current as new profile…"; the first profile saved is named "Untitled 1".
    panel().rebuildProfileMenu()->actions().at(1)->trigger();
    turn();
    ASSERT_EQ(state->profiles().size(), 1u);
    EXPECT_EQ(state->profiles().front().name, "Untitled 1");

    // The ampersand checks that the label and the checked item keep the name as given.
    state->addProfile("R&B");
    turn();
    Uuid second = state->profiles().back().id;
    state->applyProfile(second);
    turn();
    EXPECT_EQ(panel().profileLabelText(), "R&B");
    EXPECT_THAT(checked(panel().rebuildProfileMenu()), ElementsAre("R&B"));
    panel().rebuildProfileMenu()->actions().back()->trigger();
    EXPECT_THAT(openedWindows, ElementsAre("main"));
}

TEST_F(MixerPanelTest, SleepTimerMenuThenCountdownThatCancels)
{
    make();
    panel();
    EXPECT_FALSE(panel().sleepCountdownShown());
    EXPECT_THAT(texts(panel().rebuildSleepMenu()),
        ElementsAre("15 minutes", "30 minutes", "45 minutes", "60 minutes", "90 minutes"));
    // Item 0 is 15 minutes. The countdown reads minutes and seconds and loses one second per
    // scheduler second; clicking it cancels the timer and hides it.
    panel().rebuildSleepMenu()->actions().at(0)->trigger();
    turn();
    ASSERT_TRUE(panel().sleepCountdownShown());
    EXPECT_EQ(panel().sleepCountdownText(), "15:00");
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(panel().sleepCountdownText(), "14:59");

    panel().sleepCountdown()->click();
    turn();
    EXPECT_FALSE(state->sleepTimerEndsAt().has_value());
    EXPECT_FALSE(panel().sleepCountdownShown());
}

TEST_F(MixerPanelTest, HeaderButtonsAndQuit)
{
    make();
    panel();
    // The whisper button's tooltip follows the mode, and clicking it turns the mode on in the
    // model.
    EXPECT_EQ(panel().whisperButton()->toolTip(), "Whisper Mode (one-tap shush)");
    panel().whisperButton()->click();
    turn();
    EXPECT_TRUE(state->isWhisperMode());
    EXPECT_EQ(panel().whisperButton()->toolTip(), "Whisper Mode on — tap to restore");
    panel().windowButton()->click();
    EXPECT_THAT(openedWindows, ElementsAre("main"));
    panel().quitButton()->click();
    // quits is the fixture's count of quit requests.
    EXPECT_EQ(quits, 1);
}

// A row that leaves fades out for a moment: Tab passes it by at once, and when the keyboard has
// to leave the row it is in, it never lands on the fading one, which would take it along as it goes.
TEST_F(MixerPanelTest, AFadingRowIsNoTabStopNorWhereTheKeyboardGoes)
{
    make();
    panel().show();
    QApplication::setActiveWindow(&panel());
    ManualAnimationDriver driver;
    live({ "b.two", "c.three" }, { "b.two", "c.three" });
    live({ "b.two", "c.three" }, { "b.two", "c.three" }); // shown: rows now come and go fading
    // The QPointer becomes null once the fading entry is deleted, which the end of the test relies
    // on.
    QPointer<QWidget> fading = panel().row("c.three")->parentWidget();
    live({ "b.two" }, { "b.two" });
    driver.advance(50);
    ASSERT_TRUE(fading && fading->isVisible()) << "still fading out";
    // tabWalk follows Tab from the master slider across the panel; no stop it reaches may lie
    // inside the entry that is fading out.
    for (QWidget* stop : tabWalk(panel().masterSlider(), &panel()))
        EXPECT_FALSE(fading->isAncestorOf(stop)) << stop->metaObject()->className();

    // The keyboard's row goes while another comes: the neighbour in Tab order takes it, not the
    // fading row that follows.
    panel().row("b.two")->slider()->setFocus(Qt::TabFocusReason);
    // The focused row leaves while d.four arrives. Focus must move to a neighbour and not onto the
    // fading c.three entry.
    live({ "d.four" }, { "d.four" });
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(fading->isAncestorOf(QApplication::focusWidget())) << QApplication::focusWidget()->metaObject()->className();
    driver.advance(300);
    turn();
    // Deleted widgets are removed through posted DeferredDelete events; delivering them lets the
    // QPointer go null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(fading, nullptr) << "faded out";
    EXPECT_NE(QApplication::focusWidget(), nullptr) << "the keyboard stays in the popover";
}

// The popover's rows show their routing menu and mute button while the keyboard is in them, so
// Tab goes from a row's slider on to both; every control reached, and every one in the
// accessibility tree, has a name.
TEST_F(MixerPanelTest, TabReachesEveryRowControlAndEachHasAName)
{
    make();
    panel().show();
    QApplication::setActiveWindow(&panel());
    live({ "a.one", "b.two" }, { "a.one", "b.two" });
    AppRow* row = panel().row("a.one");
    ASSERT_NE(row, nullptr);
    // A row's routing and mute controls stay hidden until the keyboard is in the row.
    EXPECT_FALSE(row->showsControls());
    for (StyledButton* button : panel().findChildren<StyledButton*>())
        EXPECT_FALSE(button->showsFocusRing()) << "the window's first focus shows no ring";

    std::vector<QWidget*> reached = tabWalk(panel().masterSlider(), &panel());
    // Position of a widget in the Tab walk, or reached.size() when it was never reached, which the
    // ASSERT_LT below rejects.
    auto at = [&](const QWidget* w) { return std::find(reached.begin(), reached.end(), w) - reached.begin(); };
    for (const char* id : { "a.one", "b.two" }) {
        AppRow* r = panel().row(id);
        ASSERT_LT(at(r->slider()), std::ptrdiff_t(reached.size())) << id;
        // Tab goes from each row's slider to its routing button and then to its mute button, even
        // though both are hidden at rest.
        EXPECT_EQ(at(r->routingButton()), at(r->slider()) + 1) << id;
        EXPECT_EQ(at(r->muteButton()), at(r->slider()) + 2) << id;
    }
    // The rows came after the popover was shown, and still come before its footer.
    EXPECT_LT(at(panel().row("a.one")->slider()), at(panel().row("b.two")->slider()));
    EXPECT_LT(at(panel().row("b.two")->muteButton()), at(panel().quitButton()));
    // misreadControls reports the controls lacking an accessible name; checked over the Tab stops
    // and again once the row's controls are shown.
    EXPECT_THAT(misreadControls(reached, &panel()), ::testing::IsEmpty());

    row->slider()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(row->showsControls());
    QAccessibleInterface* mute = QAccessible::queryAccessibleInterface(row->muteButton());
    // The mute button's accessible name joins "Mute " and the application's name.
    EXPECT_EQ(mute->text(QAccessible::Name), "Mute " + QString::fromStdString(row->app().name));
    EXPECT_THAT(misreadControls({}, &panel()), ::testing::IsEmpty()) << "with the row's controls shown";
    QTest::keyClick(row->slider(), Qt::Key_Tab);
    QTest::keyClick(row->routingButton(), Qt::Key_Tab);
    ASSERT_TRUE(row->muteButton()->hasFocus());
    EXPECT_TRUE(row->muteButton()->showsFocusRing());

    // The routing menu opens from the keyboard, and for assistive technologies, with its items.
    QMenu* menu = row->routingButton()->menu();
    QAccessibleInterface* routing = QAccessible::queryAccessibleInterface(row->routingButton());
    EXPECT_EQ(routing->role(), QAccessible::ButtonMenu);
    // The routing menu must open both from the Space key and from the accessibility show-menu
    // action, starting with "System default".
    for (const auto& open : std::vector<std::function<void()>> {
             [&] { QTest::keyClick(row->routingButton(), Qt::Key_Space); },
             [&] { routing->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction()); } }) {
        open();
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(texts(menu).front(), "System default");
        menu->hide();
    }
    row->slider()->setFocus(Qt::TabFocusReason);
    // Backtab from the slider moves out of the row, which hides its controls again.
    QTest::keyClick(row->slider(), Qt::Key_Backtab);
    EXPECT_FALSE(row->showsControls()) << "the keyboard left the row";
}

// A picker opened from the keyboard starts on the entry chosen now, where a pointer user sees
// the check; one without a chosen entry starts on its first.
TEST_F(MixerPanelTest, APickerOpenedFromTheKeyboardStartsOnItsCheckedEntry)
{
    make();
    state->onDevices({ device("spk", "Speakers", 10, true), device("usb", "USB", 11), device("hdmi", "HDMI", 12) });
    state->setOutputDeviceUID(std::string("usb"));
    live({ "a.one" }, { "a.one" });
    state->setRouting(std::string("hdmi"), "a.one");
    for (const char* name : { "Work", "Travel" })
        state->addProfile(name);
    // Applies the second-to-last profile, "Work", since "Work" and "Travel" were the last two
    // added.
    state->applyProfile(state->profiles()[state->profiles().size() - 2].id);
    panel().show();
    QApplication::setActiveWindow(&panel());
    turn();
    // Finds a picker by its accessible name, which holds the whole name shown on it.
    auto named = [&](const QString& name) -> PullDownButton* {
        for (auto* menu : panel().findChildren<PullDownButton*>())
            if (test::accessibleName(*menu) == name)
                return menu;
        return nullptr;
    };
    ASSERT_NE(panel().row("a.one"), nullptr);
    struct Case {
        const char* what;
        PullDownButton* picker;
        QString starts;
    };
    // Device, profile and routing each start on their chosen entry. The sleep timer has none
    // chosen, so it starts on its first item.
    for (const Case& c : { Case { "output device", named("USB"), "USB" }, Case { "profile", named("Work"), "Work" },
             Case { "application's output", panel().row("a.one")->routingButton(), "HDMI" },
             Case { "sleep timer", named("Sleep timer"), "15 minutes" } }) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.picker, nullptr);
        c.picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.picker, Qt::Key_Space);
        ASSERT_TRUE(c.picker->menu()->isVisible());
        ASSERT_NE(c.picker->menu()->activeAction(), nullptr);
        EXPECT_EQ(c.picker->menu()->activeAction()->text(), c.starts);
        c.picker->menu()->hide();
    }
}

} // namespace
} // namespace tw::test

namespace tw::test {
namespace {

// Every detection tick assigns the model anew. The open panel handed what it shows repaints
// and lays out nothing.
TEST_F(MixerPanelTest, AnUnchangedModelNeitherRepaintsNorLaysOutThePanel)
{
    make();
    panel().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel()));
    auto assignSameValues = [&] {
        // Each call assigns exactly the same applications, live set and device.
        live({ "a.one", "b.two", "c.three" }, { "a.one", "c.three" });
        state->onDevices({ AudioOutputDevice { "speakers", "Speakers", 70, true } });
        turn();
        // Two event-loop passes deliver updates posted by the refresh and by the events those
        // cause.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    assignSameValues();
    // Layout settles one level of the tree per event-loop turn.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    // Records every paint and layout of the panel's widgets from here on; the second identical
    // assignment must cause none.
    RepaintCounter counter(panel());
    assignSameValues();
    EXPECT_THAT(counter.paints(), testing::IsEmpty());
    EXPECT_THAT(counter.layouts(), testing::IsEmpty());
}

// Escape closes the popover, as a popup and as the ordinary window a Wayland session gets,
// wherever in it the keyboard is.
TEST_F(MixerPanelTest, EscapeClosesThePopoverOfEitherKind)
{
    make();
    for (Popover::Kind kind : { Popover::Kind::popup, Popover::Kind::window }) {
        SCOPED_TRACE(int(kind));
        // The popover is built as a popup and as an ordinary window, and Escape must close both
        // wherever focus is.
        Popover popover(environment(), kind);
        popover.showAt(QRect(100, 0, 20, 20));
        QApplication::setActiveWindow(&popover);
        popover.panel()->masterSlider()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(popover.panel()->masterSlider(), Qt::Key_Escape);
        EXPECT_FALSE(popover.isVisible());
        // A close by Escape does not count as recent, unlike the loss of activation checked in a
        // later test, so the icon can reopen it at once.
        EXPECT_FALSE(popover.closedRecently(scheduler.now())) << "no click closed it: the icon opens it again at once";
    }
}

// The popover, popup or window, is the panel alone (no title bar), named apart from the main
// window, and opens with the keyboard on its first control: however it was left, a new
// opening by the pointer shows no focus ring until the keyboard is used.
TEST_F(MixerPanelTest, ThePopoverOpensFramelessWithTheKeyboardOnItsFirstControl)
{
    make();
    for (Popover::Kind kind : { Popover::Kind::popup, Popover::Kind::window }) {
        SCOPED_TRACE(int(kind));
        Popover popover(environment(), kind);
        EXPECT_TRUE(popover.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(popover.windowTitle(), "tonewarden mixer");
        StyledButton* first = popover.panel()->whisperButton();
        // Two openings, so that the keyboard use in the first cannot leave a focus ring on the
        // second.
        for (int opening = 0; opening < 2; ++opening) {
            popover.showAt(QRect(100, 0, 20, 20));
            QApplication::setActiveWindow(&popover);
            EXPECT_EQ(popover.firstStop(), first);
            EXPECT_EQ(QApplication::focusWidget(), first) << "opening " << opening;
            EXPECT_FALSE(first->showsFocusRing()) << "opening " << opening;
            // Backtab then Tab lands back on the first control, and since the keyboard moved it
            // there, the ring now shows.
            QTest::keyClick(first, Qt::Key_Backtab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), first);
            EXPECT_TRUE(first->showsFocusRing()) << "the keyboard brought it back";
            popover.close();
        }
    }
}

// The sleep countdown keeps its name while its time runs; the time is its value.
TEST_F(MixerPanelTest, TheSleepCountdownTellsItsTimeAsItsValue)
{
    make();
    panel().rebuildSleepMenu()->actions().at(0)->trigger(); // 15 minutes
    turn();
    QAccessibleInterface* countdown = QAccessible::queryAccessibleInterface(panel().sleepCountdown());
    // Across two seconds the accessible name stays "Sleep timer" while the value carries the
    // remaining time.
    for (const char* time : { "15:00", "14:59" }) {
        EXPECT_EQ(countdown->text(QAccessible::Name), "Sleep timer");
        EXPECT_EQ(countdown->text(QAccessible::Value), time);
        scheduler.advance(std::chrono::seconds(1));
    }
}

// Where the popover is an ordinary window (Wayland), it closes once another window takes the
// activation (a click elsewhere), as the popup does; a menu of its own leaves it open, and the
// icon's click that follows at once does not open it again.
TEST_F(MixerPanelTest, ThePopoverWindowClosesWhenItLosesTheActivation)
{
    make();
    Popover popover(environment(), Popover::Kind::window);
    popover.showAt(QRect(100, 0, 20, 20));
    QApplication::setActiveWindow(&popover);
    ASSERT_TRUE(popover.isActiveWindow());
    PullDownButton* picker = popover.panel()->findChild<PullDownButton*>();
    ASSERT_NE(picker, nullptr);
    // Opening the popover's own menu keeps it open, even though the menu takes activation.
    picker->open();
    ASSERT_TRUE(picker->menu()->isVisible());
    EXPECT_TRUE(popover.isVisible()) << "its own menu";
    picker->menu()->close();

    QWidget elsewhere;
    elsewhere.show();
    // Another window taking activation closes the popover and marks the close as recent, so the
    // icon click that follows does not reopen it.
    QApplication::setActiveWindow(&elsewhere);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_TRUE(popover.closedRecently(scheduler.now())) << "the icon's click right after leaves it closed";
}

// The popover lives as long as the program but is mostly closed: while it is, ticks leave
// its panel alone, and opening it shows the latest model at once.
TEST_F(MixerPanelTest, AClosedPopoverCatchesUpWhenItOpens)
{
    make();
    Popover popover(environment(), Popover::Kind::window);
    popover.showAt(QRect(100, 0, 20, 20));
    popover.close();
    // A tick while the popover is closed leaves its panel empty; showAt brings it up to date
    // before it is shown.
    live({ "a.one", "b.two" }, { "b.two" });
    EXPECT_THAT(popover.panel()->rowOrder(), testing::IsEmpty()) << "no refresh while closed";
    popover.showAt(QRect(100, 0, 20, 20));
    EXPECT_THAT(popover.panel()->rowOrder(), ElementsAre("b.two"));
    popover.close();
}

// A sleep timer steps the master gain every second. While the popover is closed that moves
// nothing and relabels nothing; opening it shows where the model is, as it is.
TEST_F(MixerPanelTest, AClosedPopoverRestsThroughASleepTimerAndOpensOnTheCurrentValues)
{
    make();
    state->setMasterGain(0.8f);
    Popover popover(environment(), Popover::Kind::window);
    MixerPanel& shown = *popover.panel();
    const QRect anchor(100, 0, 20, 20);
    popover.showAt(anchor);
    shown.rebuildSleepMenu()->actions().at(0)->trigger(); // 15 minutes
    turn();
    ASSERT_EQ(shown.sleepCountdownText(), "15:00");
    ManualAnimationDriver driver;
    // Changing the gain starts the percent fade-in; closing the popover settles every running
    // animation at its end.
    state->setMasterGain(0.7f);
    ASSERT_TRUE(driver.isAnimating()) << "the percentage fades in";
    popover.close();
    EXPECT_FALSE(driver.isAnimating()) << "what moved is shown where it was going";

    // While closed, neither a gain change nor a tick starts an animation. Five sleep-timer seconds
    // step the master gain without relabelling the countdown.
    state->setMasterGain(0.4f); // a volume key
    live({ "a.one" }, { "a.one" });
    EXPECT_FALSE(driver.isAnimating());
    for (int second = 1; second <= 5; ++second) {
        scheduler.advance(std::chrono::seconds(1));
        ASSERT_NE(state->masterGain(), 0.4f) << "the fade steps the master";
        EXPECT_FALSE(driver.isAnimating()) << "second " << second;
        EXPECT_EQ(shown.sleepCountdownText(), "15:00") << "second " << second;
    }

    popover.showAt(anchor);
    // Opening after the five closed seconds shows 15:00 minus 5 s, that is 14:55, and the master
    // gain where the sleep timer left it.
    EXPECT_EQ(shown.sleepCountdownText(), "14:55");
    EXPECT_EQ(shown.percentText(), AppRow::percent(state->masterGain()));
    EXPECT_TRUE(shown.percentShown()) << "the last step was less than 0.9 s ago";
    EXPECT_EQ(appearanceOf(shown.row("a.one"))->progress(), 1) << "a row that came meanwhile is just there";
    EXPECT_FALSE(driver.isAnimating()) << "nothing fades in from what it showed before";
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(shown.sleepCountdownText(), "14:54") << "open, it counts down again";
    popover.close();
}

} // namespace
} // namespace tw::test
