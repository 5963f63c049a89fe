#include "Support/windows/StandInWindows.h"

#include "Support/windows/StandInMainWindow.h"
#include "Support/windows/StandInOnboardingWindow.h"

namespace tw::test {

WindowFactory standInWindows()
{
    WindowFactory factory;
    factory.makeMainWindow = [](ShellEnvironment& env, const QString& section) -> QWidget* {
        return new StandInMainWindow(env, section);
    };
    factory.makeOnboardingWindow = [](ShellEnvironment& env, std::function<void()> onFinish) -> QWidget* {
        return new StandInOnboardingWindow(env, std::move(onFinish));
    };
    return factory;
}

} // namespace tw::test
