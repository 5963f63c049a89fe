#include "Tonewarden/integrations/PermissionMonitor.h"

#include "Platform/simulated/SimulatedPermissionBackend.h"
#include "Platform/simulated/RecordingUrlOpener.h"
#include "Support/ManualScheduler.h"

#include "Support/IntegrationsPrinting.h"

#include <gmock/gmock.h>

using namespace tw;
using testing::ElementsAre;

namespace {

struct FocusCase {
    std::int32_t raw;
    PermissionStatus expected;
};

void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.raw; }

class FocusStatusMapping : public testing::TestWithParam<FocusCase> { };

TEST_P(FocusStatusMapping, RawAuthorizationToStatus)
{
    EXPECT_EQ(PermissionMonitor::focusStatus(GetParam().raw), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, FocusStatusMapping, testing::Values(
    FocusCase { 0, PermissionStatus::notDetermined },
    FocusCase { 1, PermissionStatus::denied },
    FocusCase { 2, PermissionStatus::denied },
    FocusCase { 3, PermissionStatus::granted },
    FocusCase { 4, PermissionStatus::notDetermined },
    FocusCase { -1, PermissionStatus::notDetermined }));

class PermissionMonitorTest : public testing::Test {
protected:
    std::unique_ptr<PermissionMonitor> make()
    {
        auto made = std::make_unique<PermissionMonitor>(backend, opener, main, scheduler);
        made->addObserver([this](PermissionMonitor::Field field) { told.push_back(field); });
        return made;
    }

    test::ManualExecutor main;
    test::ManualScheduler scheduler { main };
    SimulatedPermissionBackend backend;
    RecordingUrlOpener opener;
    std::vector<PermissionMonitor::Field> told;
};

TEST_F(PermissionMonitorTest, CreationReadsTheCurrentState)
{
    backend.setTrusted(true);
    backend.setFocusAuthorization(PermissionBackend::focusRestricted);
    PermissionMonitor monitor(backend, opener, main, scheduler);
    EXPECT_EQ(monitor.accessibility(), PermissionStatus::granted);
    EXPECT_EQ(monitor.focusStatus(), PermissionStatus::denied);
    EXPECT_FALSE(monitor.isPolling());
}

TEST_F(PermissionMonitorTest, UntrustedIsNotDeterminedNeverDenied)
{
    backend.setTrusted(false);
    backend.setFocusAuthorization(PermissionBackend::focusDenied);
    auto monitor = make();
    EXPECT_EQ(monitor->accessibility(), PermissionStatus::notDetermined);
}

TEST_F(PermissionMonitorTest, EveryRefreshTellsObserversOfBothFields)
{
    auto monitor = make();
    monitor->refresh();
    monitor->refresh();
    using F = PermissionMonitor::Field;
    EXPECT_THAT(told, ElementsAre(F::accessibility, F::focusStatus, F::accessibility, F::focusStatus));
}

TEST_F(PermissionMonitorTest, GrantShowsWithinHalfASecondWhilePolling)
{
    auto monitor = make();
    monitor->startPolling();
    scheduler.runDue();
    backend.setTrusted(true);
    scheduler.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(monitor->accessibility(), PermissionStatus::notDetermined);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(monitor->accessibility(), PermissionStatus::granted);
}

TEST_F(PermissionMonitorTest, StartingTwiceKeepsOneLoopAndStopEndsIt)
{
    auto monitor = make();
    monitor->startPolling();
    monitor->startPolling();
    scheduler.advance(std::chrono::milliseconds(1000)); // at 0, 0.5 and 1 s
    EXPECT_EQ(told.size(), 6u);

    monitor->stopPolling();
    EXPECT_FALSE(monitor->isPolling());
    told.clear();
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(scheduler.scheduledCount(), 0u);

    monitor->stopPolling(); // nothing to stop
    monitor->startPolling();
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(told.size(), 4u);
}

TEST_F(PermissionMonitorTest, RestartFromAnObserverLeavesOneLoop)
{
    auto monitor = make();
    bool restarted = false;
    monitor->addObserver([&](PermissionMonitor::Field) {
        if (restarted)
            return;
        restarted = true;
        monitor->stopPolling();
        monitor->startPolling();
    });
    monitor->startPolling();
    scheduler.runDue();
    told.clear();
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(told.size(), 4u); // two refreshes of one loop, not of two
}

TEST_F(PermissionMonitorTest, AccessibilityRequestPromptsOpensSettingsAndRefreshes)
{
    auto monitor = make();
    told.clear();
    backend.setTrusted(true);
    monitor->requestAccessibility();
    EXPECT_EQ(backend.trustPrompts(), 1);
    EXPECT_THAT(opener.opened(),
        ElementsAre("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
    EXPECT_EQ(monitor->accessibility(), PermissionStatus::granted);
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(PermissionMonitorTest, FocusRequestOpensSettingsAtOnceAndRefreshesOnTheAnswer)
{
    auto monitor = make();
    told.clear();
    monitor->requestFocusStatus();
    EXPECT_THAT(opener.opened(),
        ElementsAre("x-apple.systempreferences:com.apple.preference.security?Privacy_FocusStatus"));
    EXPECT_EQ(backend.waitingFocusRequests(), 1u);
    EXPECT_TRUE(told.empty());

    backend.answerFocusRequests(PermissionBackend::focusAuthorized);
    EXPECT_TRUE(told.empty()); // the refresh hops to the main thread
    main.drain();
    EXPECT_EQ(monitor->focusStatus(), PermissionStatus::granted);
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(PermissionMonitorTest, AnswerAfterTheMonitorIsGoneIsDropped)
{
    auto monitor = make();
    monitor->requestFocusStatus();
    monitor.reset();
    backend.answerFocusRequests(PermissionBackend::focusAuthorized);
    EXPECT_NO_FATAL_FAILURE(main.drain());
}

TEST_F(PermissionMonitorTest, DestroyingStopsThePoll)
{
    auto monitor = make();
    monitor->startPolling();
    monitor.reset();
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

} // namespace
