#pragma once

#include "state/AppStateFixture.h"

#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/design/Transition.h"

#include "Platform/simulated/RecordingUrlOpener.h"
#include "Platform/simulated/SimulatedPermissionBackend.h"

namespace tw::test {

// An application state over fakes and a permission monitor over the simulated permissions,
// both on the virtual clock; transitions jump to their ends unless a test turns them on.
struct OnboardingTest : AppStateTest {
    SimulatedPermissionBackend permissions;
    RecordingUrlOpener opener;
    std::unique_ptr<PermissionMonitor> monitor;

    void SetUp() override
    {
        Transition::setEnabled(false);
        make();
        monitor = std::make_unique<PermissionMonitor>(permissions, opener, scheduler.main(), scheduler);
    }

    void TearDown() override { Transition::setEnabled(true); }
};

} // namespace tw::test
