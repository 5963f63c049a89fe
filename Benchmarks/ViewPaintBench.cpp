// What the animated views cost to draw: the main window open on the mixer and the open popover,
// three applications playing, every continuous animation running (wave, pulses, shimmers) and
// the model reassigned unchanged every 150 ms as the detection tick does. Each is shown on the
// offscreen platform and runs its real event loop for one second of animation per iteration;
// the time reported is the main thread's CPU time in that second.
//
// The same second spent by a plain widget of the same size that fills itself with one colour
// at 60 frames a second is the yardstick: "x_plain_fill" is the view's time over it, a ratio
// that survives machine noise. "frames" counts the top-level's repaints in the second, "paints"
// the paint events of all its widgets and "painted_kpx" the thousands of pixels they covered
// (a pixel painted by a parent and a child counts twice): a frame that makes parents repaint
// behind an animation shows there. The offscreen platform hands nothing to a display server,
// so what a frame costs there (on X11 a copy of every painted pixel) is not in the time.
//
// Main thread only; run with QT_QPA_PLATFORM unset (offscreen is chosen) or offscreen.
#include "Platform/Clock.h"
#include "Platform/linux/QtMainExecutor.h"
#include "Platform/linux/QtScheduler.h"
#include "Tonewarden/app/AppRuntime.h"
#include "Tonewarden/app/AppWindows.h"
#include "Tonewarden/app/PlatformServices.h"
#include "Tonewarden/app/ShellRuntime.h"
#include "Tonewarden/design/ApplicationLook.h"
#include "Tonewarden/shell/MixerPanel.h"
#include "Tonewarden/shell/Popover.h"
#include "Tonewarden/shell/WindowFactory.h"
#include "Tonewarden/state/AppState.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <ctime>
#include <map>
#include <memory>

namespace tw {
namespace {

constexpr int animationMillis = 1000;

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

QApplication& application()
{
    static int argc = 1;
    static char name[] = "ViewPaintBench";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_SCALE_FACTOR", "1");
        auto* made = new QApplication(argc, argv);
        ApplicationLook::apply(*made);
        return made;
    }();
    return *app;
}

// Counts the repaints of one top-level widget (each is one update request to it) and the paint
// events of the widgets in it.
class FrameCounter final : public QObject {
public:
    explicit FrameCounter(QWidget& window)
        : window_(window)
    {
    }

    int frames = 0;
    int paints = 0;
    qint64 pixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::UpdateRequest)
            ++frames;
        else if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == &window_) {
            ++paints;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(rect.width()) * rect.height();
        }
        return false;
    }

private:
    QWidget& window_;
};

struct Second {
    double cpuSeconds;
    int frames;
    int paints;
    qint64 pixels;
};

// Runs the event loop for one second of animation and measures the main thread.
Second runOneSecond(QWidget& window)
{
    FrameCounter counter(window);
    qApp->installEventFilter(&counter);
    QEventLoop loop;
    QTimer::singleShot(animationMillis, &loop, &QEventLoop::quit);
    double start = threadSeconds();
    loop.exec();
    double used = threadSeconds() - start;
    qApp->removeEventFilter(&counter);
    return { used, counter.frames, counter.paints, counter.pixels };
}

// The yardstick: fills itself with one colour at 60 frames a second.
class PlainFill final : public QWidget {
public:
    PlainFill()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(30, 32, 36));
    }

private:
    QTimer timer_;
};

double plainFillSeconds(const QSize& size)
{
    static std::map<std::pair<int, int>, double> measured;
    auto key = std::make_pair(size.width(), size.height());
    auto found = measured.find(key);
    if (found != measured.end())
        return found->second;
    PlainFill fill;
    fill.resize(size);
    fill.show();
    QApplication::processEvents();
    double best = 1e9;
    for (int run = 0; run < 3; ++run)
        best = std::min(best, runOneSecond(fill).cpuSeconds);
    fill.hide();
    QApplication::processEvents();
    measured[key] = best;
    return best;
}

// The application over the simulated platform with its streams off, fed by hand: three
// applications playing, the model reassigned unchanged every 150 ms.
struct World {
    World()
        : platform(makeSimulatedPlatform(
              std::make_unique<QtMainExecutor>(), std::make_unique<QtScheduler>(), std::make_unique<SystemClock>()))
        , runtime(platform, AppRuntime::Options { false })
        , shell(runtime)
        , windows(runtime, shell.environment())
    {
        runtime.state().onDevices({ { "speakers", "Built-in Speakers", 40, true }, { "usb", "USB Headset", 41, false } });
        detection.apps = { AudioApp("org.example.player", "Player", 0.8f, false),
            AudioApp("org.example.browser", "Browser", 0.55f, false), AudioApp("org.example.call", "Call", 1.0f, false) };
        detection.liveBundleIDs = { "org.example.player", "org.example.browser", "org.example.call" };
        tick();
        ticker.setInterval(150);
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
        ticker.start();
    }

    void tick() { runtime.state().onDetection(detection); }

    PlatformServices platform;
    AppRuntime runtime;
    ShellRuntime shell;
    AppWindows windows;
    AudioAppDetector::DetectionResult detection;
    QTimer ticker;
};

// `window` is not shown yet: the yardstick runs alone first.
void measure(benchmark::State& st, QWidget& window)
{
    double plain = plainFillSeconds(window.size());
    window.show();
    for (int settle = 0; settle < 5; ++settle)
        QApplication::processEvents();
    runOneSecond(window); // the first second builds caches
    double total = 0;
    int frames = 0;
    int paints = 0;
    qint64 pixels = 0;
    for (auto _ : st) {
        Second second = runOneSecond(window);
        st.SetIterationTime(second.cpuSeconds);
        total += second.cpuSeconds;
        frames += second.frames;
        paints += second.paints;
        pixels += second.pixels;
    }
    double iterations = double(st.iterations());
    st.counters["frames"] = double(frames) / iterations;
    st.counters["paints"] = double(paints) / iterations;
    st.counters["painted_kpx"] = double(pixels) / iterations / 1000;
    st.counters["x_plain_fill"] = total / iterations / plain;
    st.counters["plain_fill_ms"] = plain * 1000;
}

void BM_MainWindowMixer(benchmark::State& st)
{
    application();
    World world;
    std::unique_ptr<QWidget> window(world.windows.factory().makeMainWindow(world.shell.environment(), "Mixer"));
    window->resize(1120, 720);
    measure(st, *window);
}

void BM_Popover(benchmark::State& st)
{
    application();
    World world;
    Popover popover(world.shell.environment(), Popover::Kind::window);
    popover.panel()->refreshNow();
    popover.adjustSize();
    measure(st, popover);
}

} // namespace
} // namespace tw

BENCHMARK(tw::BM_MainWindowMixer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(tw::BM_Popover)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
