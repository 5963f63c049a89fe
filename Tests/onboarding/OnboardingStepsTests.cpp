// The two steps of the first-run window: their texts and the permission cards' states.
#include "OnboardingFixture.h"

#include "Tonewarden/onboarding/FeaturePill.h"
#include "Tonewarden/onboarding/HeroGlyph.h"
#include "Tonewarden/onboarding/PermissionCard.h"
#include "Tonewarden/onboarding/PermissionsStep.h"
#include "Tonewarden/onboarding/WelcomeStep.h"
#include "Tonewarden/onboarding/WrappingLabel.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/Wordmark.h"

#include "Platform/linux/LinuxPermissionBackend.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

namespace tw::test {
namespace {

using Element = PermissionCard::StatusElement;

// Collects the text of every QLabel under root, at any depth, in the order findChildren returns
// them, so the comparisons below check the order of the texts as well as the texts themselves.
QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(WelcomeStep, ShowsTheWordmarkPromiseAndFeaturesInOrder)
{
    WelcomeStep step;
    // Sizing the step to its own height-for-width at 640 lays it out as the 640-point window
    // would, so the checks see the real layout rather than a default size.
    step.resize(640, step.heightForWidth(640));
    auto* wordmark = step.findChild<Wordmark*>();
    ASSERT_NE(wordmark, nullptr);
    // The welcome step uses the 56-point wordmark.
    EXPECT_EQ(wordmark->wordmarkHeight(), 56);
    EXPECT_EQ(labelTexts(step),
        (QStringList { "The per-app volume mixer Linux forgot to ship.",
            QString::fromUtf8("Find the app that's making noise. Auto-duck music when calls start. "
                              "One slider per app \xE2\x80\x94 finally.") }));
    // Each pill is flattened to "icon text", so one list comparison checks the symbol, the title
    // and the order of all three pills.
    QStringList pills;
    for (const FeaturePill* pill : step.findChildren<FeaturePill*>())
        pills << pill->icon() + " " + pill->text();
    EXPECT_EQ(pills, (QStringList { "bolt.fill Mystery Sound Finder", "waveform.badge.minus Auto-Duck calls",
                         "moon.fill Focus profiles" }));
}

TEST(WelcomeStep, TextWrapsWithinItsWidthAndStaysCentred)
{
    WelcomeStep step;
    step.resize(640, step.heightForWidth(640));
    step.show();
    // Both texts wrap to two lines in the 640-point window and are never cut off: each is as
    // tall as its text needs at its width, and centred.
    for (const char* name : { "headline", "explanation" }) {
        // Tags any failure inside the loop with the label's object name.
        SCOPED_TRACE(name);
        auto* label = step.findChild<WrappingLabel*>(name);
        ASSERT_NE(label, nullptr);
        // Needing more height than one line of the label's font at its current width means the
        // text wraps onto at least two lines.
        EXPECT_GT(label->heightForWidth(label->width()), label->fontMetrics().height());
        // The label's actual height is at least what its text needs, so no wrapped line is
        // clipped.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // The label's centre, mapped into the step's coordinates, sits within one point of 320,
        // half the 640-point width.
        EXPECT_NEAR(label->mapTo(&step, label->rect().center()).x(), 320, 1);
    }
    // The explanation is held to 480 points even though the step is 640 wide.
    EXPECT_LE(step.findChild<WrappingLabel*>("explanation")->width(), 480);
    // 36 points above the wordmark, 28 below the pills.
    EXPECT_EQ(step.findChild<Wordmark*>()->y(), 36);
    const auto pills = step.findChildren<FeaturePill*>();
    ASSERT_FALSE(pills.empty());
    // The pills share a row widget, so the bottom margin is the step's height minus the row's
    // bottom edge.
    QWidget* row = pills.front()->parentWidget();
    EXPECT_EQ(step.height() - (row->y() + row->height()), 28);
}

// Gives the permission tests the fixture's simulated permissions, recording opener, scheduler and
// monitor.
class PermissionsStepTest : public OnboardingTest { };

TEST_F(PermissionsStepTest, ShowsItsTextsAndTheTwoCards)
{
    // No resize here: the texts and the glyph do not depend on the layout.
    PermissionsStep step(*monitor);
    EXPECT_EQ(step.findChild<HeroGlyph*>()->systemName(), "lock.shield.fill");
    EXPECT_EQ(labelTexts(step),
        (QStringList { "A couple of optional permissions",
            "Grant now, or skip and we'll ask again when you turn on the related feature.", "Accessibility",
            "Required for global keyboard shortcuts (mute Slack from anywhere).", "Focus Status",
            "Lets profiles auto-switch when you change desktop focus modes." }));
}

TEST_F(PermissionsStepTest, CardsAreCentredAtMostFourHundredEightyWide)
{
    PermissionsStep step(*monitor);
    step.resize(640, step.heightForWidth(640));
    step.show();
    for (PermissionCard* card : { step.accessibilityCard(), step.focusStatusCard() }) {
        EXPECT_EQ(card->width(), 480);
        EXPECT_NEAR(card->mapTo(&step, card->rect().center()).x(), 320, 1);
    }
}

TEST_F(PermissionsStepTest, EachStatusShowsItsElement)
{
    // One status combination: the trust flag and focus authorization code fed to the backend, and
    // the element each card is expected to show.
    struct Case {
        bool trusted;
        std::int32_t focus;
        Element accessibility;
        Element focusStatus;
    };
    for (const Case& c : {
             // Accessibility follows only the trust flag. Focus denied and restricted both lead to
             // Open Settings, while not determined and the unknown code 42 both fall back to the
             // Grant button.
             Case { false, PermissionBackend::focusNotDetermined, Element::grantButton, Element::grantButton },
             Case { true, PermissionBackend::focusAuthorized, Element::grantedBadge, Element::grantedBadge },
             Case { false, PermissionBackend::focusDenied, Element::grantButton, Element::openSettingsButton },
             Case { true, PermissionBackend::focusRestricted, Element::grantedBadge, Element::openSettingsButton },
             Case { false, 42, Element::grantButton, Element::grantButton },
         }) {
        SCOPED_TRACE(std::to_string(c.trusted) + " / " + std::to_string(c.focus));
        permissions.setTrusted(c.trusted);
        permissions.setFocusAuthorization(c.focus);
        // The monitor reads the backend only on refresh, and a fresh step is built for each case,
        // so every step starts from that case's statuses.
        monitor->refresh();
        PermissionsStep step(*monitor);
        // The step must be shown, because isVisible is false for every widget of a hidden window.
        step.show();
        for (auto [card, expected] : { std::pair { step.accessibilityCard(), c.accessibility },
                 std::pair { step.focusStatusCard(), c.focusStatus } }) {
            EXPECT_EQ(card->statusElement(), expected) << card->title().toStdString();
            // Only the element of the status is shown.
            QWidget* shown = card->statusWidget();
            EXPECT_TRUE(shown->isVisible());
            int visibleButtons = 0;
            for (const StyledButton* button : card->findChildren<StyledButton*>())
                visibleButtons += button->isVisible();
            // A granted card shows no button at all, and every other card shows exactly one, so
            // the card's other button must be hidden.
            EXPECT_EQ(visibleButtons, expected == Element::grantedBadge ? 0 : 1);
            // The card's outline must match the static colour mapping for the status it holds.
            EXPECT_EQ(card->outlineColor(), PermissionCard::outlineColor(card->status()));
        }
    }
}

TEST_F(PermissionsStepTest, ButtonsAndBadgeLookAsTheirStatusSays)
{
    struct Case {
        PermissionStatus status;
        QString text;
        QString symbol;
        // So the accessible name adds the permission's title to the button text.
        QString name; // what assistive technology reads: the permission too
    };
    for (const Case& c : { Case { PermissionStatus::notDetermined, "Grant", "arrow.up.right.square", "Grant Accessibility" },
             Case { PermissionStatus::denied, "Open Settings", "gear", "Open Settings for Accessibility" } }) {
        int grants = 0;
        // The card is built directly from a status and a callback that counts clicks, without any
        // monitor.
        PermissionCard card("command", "Accessibility", "detail", c.status, [&grants] { ++grants; });
        card.show();
        auto* button = qobject_cast<StyledButton*>(card.statusWidget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->label().text, c.text);
        EXPECT_EQ(button->label().symbol, c.symbol);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), c.name);
        // A single click must reach the callback exactly once, for both Grant and Open Settings.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(grants, 1);
    }
    // The badge is no button: clicking it does nothing.
    int grants = 0;
    PermissionCard card("command", "Accessibility", "detail", PermissionStatus::granted, [&grants] { ++grants; });
    card.show();
    // For a granted card the status widget is not a StyledButton.
    EXPECT_EQ(qobject_cast<StyledButton*>(card.statusWidget()), nullptr);
    EXPECT_EQ(card.statusWidget()->accessibleName(), "Granted");
    QTest::mouseClick(card.statusWidget(), Qt::LeftButton);
    EXPECT_EQ(grants, 0);
    // Granted is outlined in system green at 0.4, denied in white at 0.08.
    EXPECT_EQ(PermissionCard::outlineColor(PermissionStatus::granted), Color::at(Color::systemGreen(), 0.4));
    EXPECT_EQ(PermissionCard::outlineColor(PermissionStatus::denied), Color::white(0.08));
}

TEST_F(PermissionsStepTest, GrantAccessibilityPromptsOpensItsPaneAndRefreshesAtOnce)
{
    PermissionsStep step(*monitor);
    step.show();
    // The user says yes while the prompt is up; the refresh right after the request sees it.
    permissions.setTrusted(true);
    QTest::mouseClick(step.accessibilityCard()->statusWidget(), Qt::LeftButton);
    // One click gives exactly one trust prompt and opens exactly one settings pane.
    EXPECT_EQ(permissions.trustPrompts(), 1);
    EXPECT_EQ(opener.opened(), std::vector<std::string> {
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility" });
    // The badge appears without running the scheduler, so this refresh happens within the click
    // itself.
    EXPECT_EQ(step.accessibilityCard()->statusElement(), Element::grantedBadge);
}

TEST_F(PermissionsStepTest, OpenSettingsForFocusAsksAgainAndFollowsTheAnswer)
{
    permissions.setFocusAuthorization(PermissionBackend::focusDenied);
    monitor->refresh();
    PermissionsStep step(*monitor);
    step.show();
    ASSERT_EQ(step.focusStatusCard()->statusElement(), Element::openSettingsButton);
    QTest::mouseClick(step.focusStatusCard()->statusWidget(), Qt::LeftButton);
    // The focus request stays pending until the simulated backend answers it.
    EXPECT_EQ(permissions.waitingFocusRequests(), 1u);
    // The pane opens without waiting for the answer.
    EXPECT_EQ(opener.opened(), std::vector<std::string> {
        "x-apple.systempreferences:com.apple.preference.security?Privacy_FocusStatus" });
    permissions.answerFocusRequests(PermissionBackend::focusAuthorized);
    // The answer arrives through the scheduler, so the card only turns granted after runDue
    // delivers it.
    scheduler.runDue();
    EXPECT_EQ(step.focusStatusCard()->statusElement(), Element::grantedBadge);
}

TEST_F(PermissionsStepTest, StopsFollowingTheMonitorWhenGone)
{
    auto step = std::make_unique<PermissionsStep>(*monitor);
    // The step is destroyed before the monitor changes. The test passes only if the refresh leaves
    // the destroyed cards alone.
    step.reset();
    permissions.setTrusted(true);
    monitor->refresh(); // would reach the destroyed cards if the step still listened
    // The monitor keeps working after the step is gone.
    EXPECT_EQ(monitor->accessibility(), PermissionStatus::granted);
}

TEST(PermissionsStepOnLinux, BothPermissionsShowTheirGrantedBadges)
{
    // No fixture and no setup: the Linux backend is expected to report both permissions as granted
    // from the start.
    LinuxPermissionBackend backend;
    RecordingUrlOpener opener;
    ManualScheduler scheduler;
    PermissionMonitor monitor(backend, opener, scheduler.main(), scheduler);
    PermissionsStep step(monitor);
    EXPECT_EQ(step.accessibilityCard()->statusElement(), Element::grantedBadge);
    EXPECT_EQ(step.focusStatusCard()->statusElement(), Element::grantedBadge);
}

} // namespace
} // namespace tw::test
