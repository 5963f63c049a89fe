#include "Platform/simulated/SimulatedWorkspace.h"

#include <gtest/gtest.h>

namespace tw::test {
namespace {

    RunningApplication app(std::string bundleID, std::string path = {})
    {
        RunningApplication application;
        application.bundleIdentifier = std::move(bundleID);
        application.bundlePath = std::move(path);
        return application;
    }

    TEST(SimulatedWorkspace, KeepsLaunchOrderAndFindsInstalledLocations)
    {
        SimulatedWorkspace workspace;
        workspace.launch(app("b", "/apps/b.desktop"));
        workspace.launch(app("a"));
        workspace.launch(app("b", "/apps/b2.desktop"));
        workspace.install("c", "/apps/c.desktop");

        auto running = workspace.runningApplications();
        ASSERT_EQ(running.size(), 3u);
        EXPECT_EQ(running[1].bundleIdentifier, "a");
        EXPECT_EQ(workspace.urlForApplication("b"), "/apps/b.desktop");
        EXPECT_EQ(workspace.urlForApplication("a"), std::nullopt); // running, but nowhere known
        EXPECT_EQ(workspace.urlForApplication("c"), "/apps/c.desktop");

        workspace.terminate("b");
        ASSERT_EQ(workspace.runningApplications().size(), 1u);
        EXPECT_EQ(workspace.urlForApplication("b"), std::nullopt);
    }

} // namespace
} // namespace tw::test
