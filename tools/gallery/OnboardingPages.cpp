// Gallery pages of the first-run window: both steps, and the permission cards in every state.
#include "Gallery.h"

#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/integrations/PermissionMonitor.h"
#include "Tonewarden/onboarding/OnboardingWindow.h"
#include "Tonewarden/onboarding/PermissionCard.h"
#include "Tonewarden/design/AppBackdrop.h"

#include "Platform/Clock.h"
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Platform/simulated/SimulatedPermissionBackend.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace tw::gallery {

namespace {

// What the window is built over: the application's runtime on the simulated platform with
// empty settings and its streams off; the permissions are the simulated ones.
struct World {
    World()
        : platform(makeSimulatedPlatform(std::make_unique<QtMainExecutor>(), std::make_unique<QtScheduler>(),
              std::make_unique<SystemClock>()))
        , runtime(platform, AppRuntime::Options { false })
    {
    }

    SimulatedPermissionBackend& permissions()
    {
        return static_cast<SimulatedPermissionBackend&>(*platform.permissionBackend);
    }

    PlatformServices platform;
    AppRuntime runtime;
};

World* world = nullptr;

World& theWorld()
{
    if (!world) {
        world = new World;
        // Gone before the application object, whose event loop its timers live on.
        qAddPostRoutine([] {
            delete world;
            world = nullptr;
        });
    }
    return *world;
}

// The window at a step, with the permissions as given (on Linux both are granted).
Gallery::Build window(OnboardingWindow::Step step, bool trusted, std::int32_t focus)
{
    return [=] {
        World& w = theWorld();
        w.permissions().setTrusted(trusted);
        w.permissions().setFocusAuthorization(focus);
        w.runtime.permissions().refresh();
        return new OnboardingWindow(w.runtime.state(), w.runtime.permissions(), [] { }, step);
    };
}

QWidget* cardsPage()
{
    auto* page = new AppBackdrop;
    page->setFixedWidth(560);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(40, 32, 40, 32);
    column->setSpacing(12);
    for (PermissionStatus status : { PermissionStatus::notDetermined, PermissionStatus::denied, PermissionStatus::granted })
        column->addWidget(new PermissionCard("moon.fill", "Focus Status",
            "Lets profiles auto-switch when you change desktop focus modes.", status, [] { }));
    return page;
}

} // namespace

void addOnboardingPages(Gallery& gallery)
{
    using Step = OnboardingWindow::Step;
    gallery.add("onboarding-welcome", window(Step::welcome, true, PermissionBackend::focusAuthorized));
    gallery.add("onboarding-permissions", window(Step::permissions, false, PermissionBackend::focusDenied));
    gallery.add("onboarding-permissions-granted",
        window(Step::permissions, true, PermissionBackend::focusAuthorized));
    gallery.add("onboarding-permission-cards", cardsPage);
}

} // namespace tw::gallery
