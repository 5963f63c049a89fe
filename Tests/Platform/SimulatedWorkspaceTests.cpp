/*
 * Checks that launches keep their order, that terminating an identifier removes every process
 * launched under it, and that only locations given through setLocation are reported as installed.
 */
#include "Platform/simulated/SimulatedWorkspace.h"

#include <gtest/gtest.h>

namespace tw::test {
namespace {

    TEST(SimulatedWorkspace, LaunchesInOrderTerminatesByIdentifierAndKnowsOnlyGivenLocations)
    {
        SimulatedWorkspace workspace;
        workspace.launch(SimulatedWorkspace::app("b", "B", 1, "/apps/b.desktop"));
        workspace.launch(SimulatedWorkspace::app("a", "A", 2));
        // A second launch under an identifier that is already running adds its own entry, so three
        // processes run.
        workspace.launch(SimulatedWorkspace::app("b", "B again", 3));
        workspace.setLocation("c", "/apps/c.desktop");

        auto running = workspace.runningApplications();
        ASSERT_EQ(running.size(), 3u);
        EXPECT_EQ(running[1].bundleIdentifier, "a");
        EXPECT_EQ(workspace.urlForApplication("c"), "/apps/c.desktop"); // installed, not running
        EXPECT_EQ(workspace.urlForApplication("b"), std::nullopt); // a bundle path is no location

        // Both "b" processes, 1 and 3, go, which leaves only process 2.
        workspace.terminate("b");
        ASSERT_EQ(workspace.runningApplications().size(), 1u);
        EXPECT_EQ(workspace.runningApplications()[0].processIdentifier, 2);
    }

} // namespace
} // namespace tw::test
