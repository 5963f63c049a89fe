// The ring, the wave, the pulse and the clock they share.
#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/LiveSignalWave.h"
#include "Tonewarden/design/RingProgress.h"
#include "Tonewarden/design/Transition.h"

#include "Support/qt/ManualAnimationDriver.h"

#include <gmock/gmock.h>

#include <QPainter>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QCoreApplication>
#include <QWidget>

#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace tw {
namespace {

TEST(RingProgress, ArcIsClampedBetweenADotAndTheFullRing)
{
    struct Case {
        double progress;
        double arc;
    };
    for (Case c : { Case { -0.5, 0.001 }, Case { 0, 0.001 }, Case { 0.0005, 0.001 }, Case { 0.25, 0.25 },
             Case { 1, 1 }, Case { 1.7, 1 } })
        EXPECT_DOUBLE_EQ(RingProgress::arcFraction(c.progress), c.arc) << "progress " << c.progress;
}

TEST(RingProgress, JumpsWithoutAnimationAndSpringsWithIt)
{
    ManualAnimationDriver driver;
    RingProgress ring;
    ring.setProgress(0.4);
    EXPECT_DOUBLE_EQ(ring.displayedFraction(), 0.4);

    ring.setAnimate(true);
    ring.setProgress(0.9);
    EXPECT_DOUBLE_EQ(ring.progress(), 0.9);
    if (!Transition::isEnabled())
        GTEST_SKIP() << "motion is off on this desktop";
    EXPECT_DOUBLE_EQ(ring.displayedFraction(), 0.4) << "not there at once";
    driver.advance(100);
    EXPECT_GT(ring.displayedFraction(), 0.4);
    EXPECT_LT(ring.displayedFraction(), 0.9) << "on its way";
    driver.advance(1000);
    EXPECT_DOUBLE_EQ(ring.displayedFraction(), 0.9) << "springs to its end";
    EXPECT_FALSE(driver.isRunning()) << "no frames once there";
}

TEST(Transition, MovesOnlyWhileItChangesSomethingAndEndsOnItsTarget)
{
    struct Case {
        const char* name;
        Motion motion;
        int millis;
    };
    for (const Case& c : { Case { "ease-out 0.15 s", Motion::easeOut(0.15), 150 },
             // Settled within 0.1 %: response × ln 1000 / (2π × damping).
             Case { "spring 0.25 s", Motion::spring(0.25), 323 },
             Case { "firm spring 0.25 s", Motion::spring(0.25, Motion::Damping::firm), 305 } }) {
        ManualAnimationDriver driver;
        QWidget widget;
        Transition transition(&widget, 0);
        EXPECT_EQ(c.motion.durationMillis, c.millis) << c.name;
        transition.setTarget(1, c.motion);
        driver.advance(c.millis / 2);
        EXPECT_GT(transition.value(), 0.3) << c.name;
        EXPECT_LT(transition.value(), 1.0) << c.name;
        EXPECT_TRUE(driver.isRunning()) << c.name;
        driver.advance(c.millis);
        EXPECT_EQ(transition.value(), 1.0) << c.name;
        EXPECT_FALSE(transition.isRunning()) << c.name;
        EXPECT_FALSE(driver.isRunning()) << c.name << ": no frames once settled";
    }
}

TEST(LiveSignalWave, SegmentsFollowTheWidthWithAFloor)
{
    struct Case {
        qreal width;
        int segments;
    };
    for (Case c : { Case { 280, 200 }, Case { 112, 80 }, Case { 20, 80 }, Case { 1400, 1000 }, Case { 0, 0 },
             Case { -5, 0 }, Case { std::numeric_limits<qreal>::infinity(), 0 },
             Case { std::numeric_limits<qreal>::quiet_NaN(), 0 } })
        EXPECT_EQ(LiveSignalWave::segmentCount(c.width), c.segments) << "width " << c.width;
    EXPECT_LE(LiveSignalWave::segmentCount(1e18), 100000);
}

TEST(LiveSignalWave, StrengthGrowsWithLiveCountAndGain)
{
    struct Case {
        int live;
        double gain;
        double strength;
    };
    for (Case c : { Case { 1, 0, 0.55 }, Case { 3, 0.5, 0.7 }, Case { 5, 1, 1 }, Case { 1, 1, 0.55 },
             Case { 2, 1, 2.0 / 3 * 1.4 } })
        EXPECT_NEAR(LiveSignalWave::strength(c.live, c.gain), c.strength, 1e-12) << c.live << " live, gain " << c.gain;
}

TEST(LiveSignalWave, WaveHasOnePointMoreThanSegmentsAndPinnedEnds)
{
    for (double t : { 0.0, 12.34, 800000000.3 }) {
        QPolygonF wave = LiveSignalWave::points(QSizeF(280, 100), 3, 0.8, t);
        ASSERT_EQ(wave.size(), 201);
        EXPECT_DOUBLE_EQ(wave.first().x(), 0);
        EXPECT_DOUBLE_EQ(wave.last().x(), 280);
        EXPECT_NEAR(wave.first().y(), 50, 1e-9);
        EXPECT_NEAR(wave.last().y(), 50, 1e-9);
        for (const QPointF& point : wave)
            EXPECT_LE(std::abs(point.y() - 50), 60.0); // 0.6 H at most
    }
    EXPECT_TRUE(LiveSignalWave::points(QSizeF(0, 100), 3, 0.8, 0).isEmpty());
    EXPECT_TRUE(LiveSignalWave::points(QSizeF(100, 0), 3, 0.8, 0).isEmpty());
}

TEST(LiveSignalWave, AnimatesOnlyWhileSomethingIsLiveAndShown)
{
    AnimationClock& clock = AnimationClock::shared();
    LiveSignalWave wave;
    wave.resize(200, 80);
    wave.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
    EXPECT_FALSE(clock.isRunning()); // a flat line does not move
    wave.setLiveCount(2);
    EXPECT_TRUE(clock.isRunning());
    wave.setLiveCount(0);
    EXPECT_FALSE(clock.isRunning());
}

// A frame repaints only the wave's coverage then and before: every pixel that differs
// between two frames must lie in one of them, or the old wave would stay on screen.
TEST(LiveSignalWave, AFrameChangesNothingOutsideTheCoverageOfItsWaves)
{
    AnimationClock& clock = AnimationClock::shared();
    LiveSignalWave wave;
    wave.resize(300, 110);
    wave.setLineWidth(2.6);
    wave.setLiveCount(3);
    wave.setAverageGain(0.9);
    auto frame = [&](double time) {
        clock.freeze(time);
        QImage image(wave.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        wave.render(&image);
        return image;
    };
    for (auto [from, to] : { std::pair { 800000000.0, 800000000.0 + 1 / 60.0 }, std::pair { 10.0, 10.4 } }) {
        QImage before = frame(from);
        QImage after = frame(to);
        QRect covered = LiveSignalWave::band(LiveSignalWave::points(wave.size(), 3, 0.9, from), wave.size(), 2.6)
                            .united(LiveSignalWave::band(LiveSignalWave::points(wave.size(), 3, 0.9, to), wave.size(), 2.6));
        int changed = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    ++changed;
                    ASSERT_TRUE(covered.contains(QPoint(x, y))) << x << "," << y << " from " << from;
                }
        EXPECT_GT(changed, 0);
    }
    clock.freeze(std::nullopt);
}

// The glow is the blurred strokes' soft edge: strong next to the line, gone far from it.
TEST(LiveSignalWave, GlowsBesideTheLineAndNowhereFarFromIt)
{
    AnimationClock::shared().freeze(800000000.0);
    LiveSignalWave wave;
    wave.resize(300, 110);
    wave.setLineWidth(2.6);
    wave.setColor(QColor(100, 200, 150));
    wave.setLiveCount(1);
    QImage image(wave.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    wave.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // without the window background
    // At the left end the wave sits on the middle line.
    const int x = 2;
    EXPECT_GT(qAlpha(image.pixel(x, 55)), 0);
    EXPECT_GT(qAlpha(image.pixel(x, 55 - 4)), 20) << "the glow next to the line";
    EXPECT_LT(qAlpha(image.pixel(x, 55 - 4)), qAlpha(image.pixel(x, 55 - 2)));
    EXPECT_EQ(qAlpha(image.pixel(x, 55 - 20)), 0) << "nothing beyond the outer glow's reach";
    AnimationClock::shared().freeze(std::nullopt);
}

// Inside a window a moving wave draws itself over a copy of what lies under it: the copy must
// follow what it is told changed there, and a wave gone flat lets its parent draw again.
TEST(LiveSignalWave, InAWindowDrawsOverWhatLiesUnderIt)
{
    QWidget window;
    window.resize(320, 130);
    window.setAutoFillBackground(true);
    auto paintWindow = [&](const QColor& color) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, color);
        window.setPalette(palette);
    };
    paintWindow(QColor(200, 40, 40));
    auto* wave = new LiveSignalWave(&window);
    wave->setGeometry(10, 10, 300, 110);
    wave->setColor(QColor(100, 200, 150));
    wave->setLiveCount(3);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // One frame of the shared clock as its timer gives it; a wave shown anew takes the next one.
    auto frame = [&] {
        wave->hide();
        wave->show();
        QTimer* timer = AnimationClock::shared().findChild<QTimer*>();
        ASSERT_TRUE(timer && timer->isActive());
        QTimerEvent tick(timer->timerId());
        QCoreApplication::sendEvent(timer, &tick);
    };
    frame();
    ASSERT_TRUE(wave->testAttribute(Qt::WA_OpaquePaintEvent));
    // Far above the wave's ends, and on its left end.
    auto far = [&] { return window.grab().toImage().pixelColor(12, 12); };
    auto onLine = [&] { return window.grab().toImage().pixelColor(12, 65); };
    EXPECT_EQ(far(), QColor(200, 40, 40));
    EXPECT_NE(onLine(), QColor(200, 40, 40)) << "the wave is drawn over the copy";

    paintWindow(QColor(30, 60, 200));
    frame();
    EXPECT_EQ(far(), QColor(30, 60, 200)) << "a new palette reaches the copy";

    wave->setLiveCount(0);
    EXPECT_FALSE(wave->testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(LivePulse, OccupiesSizePlusFiveAndBreathesInStep)
{
    EXPECT_EQ(LivePulse::layoutExtent(6), 11);
    EXPECT_NEAR(LivePulse::haloDiameter(6, 0), 9.35, 1e-9);
    EXPECT_NEAR(LivePulse::haloDiameter(6, 1), 13.75, 1e-9);
    EXPECT_NEAR(LivePulse::haloDiameter(0, 1), 6.25, 1e-9);

    // The widget leaves room for the swollen, blurred halo on every side.
    LivePulse pulse(6, Qt::green);
    EXPECT_GE(pulse.width(), 11 + 2 * LivePulse::margin(6));
    EXPECT_GE(LivePulse::margin(6) * 2 + 11, 13.75);

    // One full breath every 2π / 4 seconds, read from the clock: equal times, equal phases.
    EXPECT_NEAR(LivePulse::phase(0), 0.5, 1e-12);
    EXPECT_NEAR(LivePulse::phase(M_PI / 8), 1, 1e-12);
    EXPECT_NEAR(LivePulse::phase(123.4), LivePulse::phase(123.4 + M_PI / 2), 1e-9);
}

// The pulse is blended from kept sprites wherever the painter only moves and scales, at whole
// and fractional scales and positions alike; turned, it is drawn afresh. Both are the same pulse.
TEST(LivePulse, AKeptSpriteLooksLikeThePulseDrawnDirectly)
{
    const QColor green(40, 200, 90);
    auto drawn = [&](qreal scale, qreal shift, bool turned, double time) {
        QImage image(QSize(48, 48) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.translate(shift, shift);
        if (turned) {
            // A quarter turn about the centre: the same place, drawn through a rotation.
            painter.translate(24, 24);
            painter.rotate(90);
            painter.translate(-24, -24);
        }
        LivePulse::paint(painter, QPointF(24, 24), 6, green, time);
        return image;
    };
    auto alphaOfRow = [](const QImage& image, int y) {
        int sum = 0;
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    for (const qreal scale : { 1.0, 1.25, 1.5, 2.0 }) {
        for (const qreal shift : { 0.0, 0.3 }) {
            for (double time : { 0.0, M_PI / 8, 1.0 }) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << ", shift " << shift << ", time " << time);
                const std::size_t kept = LivePulse::keptSpriteBytes();
                const QImage sprite = drawn(scale, shift, false, time);
                EXPECT_GT(LivePulse::keptSpriteBytes(), kept) << "a new breath's sprite is kept";
                const std::size_t afterSprite = LivePulse::keptSpriteBytes();
                const QImage direct = drawn(scale, shift, true, time);
                EXPECT_EQ(LivePulse::keptSpriteBytes(), afterSprite) << "a turned pulse keeps nothing";
                // The dot's colour at the centre, nothing beyond the halo's reach, and as much
                // halo along each row, whichever way it was drawn: the sprite's place and breath
                // are kept to a quarter pixel, which shows most in the rows along the halo's edge.
                const QPointF centre = (QPointF(24, 24) + QPointF(shift, shift)) * scale;
                const int cx = int(centre.x());
                const int cy = int(centre.y());
                EXPECT_EQ(sprite.pixelColor(cx, cy), green);
                const int reach = int(std::ceil(
                    (LivePulse::haloDiameter(6, LivePulse::phase(time)) / 2 + 3 * 1.25) * scale));
                EXPECT_EQ(qAlpha(sprite.pixel(cx, cy - reach - 2)), 0);
                EXPECT_EQ(qAlpha(sprite.pixel(cx + reach + 2, cy)), 0);
                for (int y = cy - reach; y <= cy + reach; ++y)
                    EXPECT_NEAR(alphaOfRow(sprite, y), alphaOfRow(direct, y), 10 * scale + alphaOfRow(direct, y) / 8)
                        << "row " << y;
                // Drawn again, the frame takes the kept sprite.
                EXPECT_EQ(drawn(scale, shift, false, time), sprite);
                EXPECT_EQ(LivePulse::keptSpriteBytes(), afterSprite);
            }
        }
    }
}

// A pulse breathes through a few dozen sprites, then draws from them alone. Every size and
// colour of pulse a window shows, breathing at once, stays kept as a whole at every scale up to
// twice, within what the kept sprites may hold, whatever they held before (sprites of another
// scale, of pulses no longer shown).
TEST(LivePulse, KeepsItsSpritesAfterOneBreath)
{
    struct Kind {
        qreal size;
        QColor color;
    };
    // Thirty frames a second through one breath of 2π / 4 seconds, every kind in each frame;
    // gives the sprites drawn in each frame.
    auto breathe = [](qreal scale, const std::vector<Kind>& kinds) {
        QImage image(QSize(48, 48) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        std::vector<std::size_t> drawn;
        for (double time = 1000; time < 1000 + M_PI / 2; time += 1.0 / 30) {
            const std::size_t before = LivePulse::drawnSprites();
            for (const Kind& kind : kinds)
                LivePulse::paint(painter, QPointF(24.5, 24.5), kind.size, kind.color, time);
            drawn.push_back(LivePulse::drawnSprites() - before);
        }
        return drawn;
    };
    std::vector<Kind> shown;
    for (const qreal size : { 5.0, 6.0 })
        for (const QColor& color : { QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue) })
            shown.push_back({ size, color });
    // Pulses shown before and no longer, each in a colour of its own.
    int hue = 0;
    auto gone = [&hue](int count) {
        std::vector<Kind> kinds;
        for (int kind = 0; kind < count; ++kind)
            kinds.push_back({ 6, QColor::fromHsv(hue++ * 7 % 360, 200, 200) });
        return kinds;
    };
    const std::size_t cap = 1024 * 1024;
    for (const qreal scale : { 1.25, 1.5, 2.0 }) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const std::vector<std::size_t> first = breathe(scale, { { 6, Qt::red } });
        EXPECT_GT(std::accumulate(first.begin(), first.end(), std::size_t(0)), 0u);
        EXPECT_THAT(breathe(scale, { { 6, Qt::red } }), testing::Each(0u)) << "one pulse's second breath";
        for (const int before : { 0, 1, 3, 4, 6, 8 }) {
            SCOPED_TRACE(testing::Message() << before << " pulses no longer shown");
            breathe(scale, gone(before));
            breathe(scale, shown);
            EXPECT_THAT(breathe(scale, shown), testing::Each(0u)) << "a window's pulses' second breath";
            EXPECT_LE(LivePulse::keptSpriteBytes(), cap);
        }
    }
}

TEST(AnimationClock, RunsWhileAnyVisibleSubscriberWantsIt)
{
    AnimationClock& clock = AnimationClock::shared();
    ASSERT_FALSE(clock.isRunning());
    auto first = std::make_unique<LivePulse>(6, Qt::green);
    auto second = std::make_unique<LivePulse>(6, Qt::green);
    EXPECT_FALSE(clock.isRunning()); // pulses that are not shown cost nothing
    first->show();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    EXPECT_EQ(clock.activeSubscriberCount(), 2);
    first->hide();
    EXPECT_TRUE(clock.isRunning());
    second.reset(); // destroyed while shown
    EXPECT_FALSE(clock.isRunning());
}

TEST(AnimationClock, FrozenTimeHoldsEveryDrawingStill)
{
    AnimationClock& clock = AnimationClock::shared();
    clock.freeze(42.5);
    EXPECT_EQ(clock.now(), 42.5);
    clock.freeze(std::nullopt);
    EXPECT_GT(clock.now(), 7e8); // seconds since 2001: past 2023
}

} // namespace
} // namespace tw
