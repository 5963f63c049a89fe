// What a frame of the continuous animations repaints: the animated widgets' own areas, drawn
// opaque over copies of what lies under them, from one tick of the shared clock.
#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/FrameUnderlay.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/LiveSignalWave.h"
#include "Tonewarden/design/StatusTag.h"

#include "Support/qt/ClockTicks.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <map>

namespace tw::test {
namespace {

const QColor windowColor(200, 40, 40);
const QColor cardColor(30, 60, 200);
const QColor pulseColor(250, 200, 0);

void fill(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// What the animations lie on: a card that paints its own colour, so a change of colour repaints
// the card alone (a palette would reach the children too). Qt paints an opaque card on its own,
// a translucent one in one pass with everything over it.
class Card final : public QWidget {
public:
    Card(QWidget* parent, bool opaque)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }

    void setColor(const QColor& color)
    {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override { QPainter(this).fillRect(event->rect(), color_); }

private:
    QColor color_ = cardColor;
};

// Paint events and the window's repaint passes, per widget.
class PaintLog final : public QObject {
public:
    explicit PaintLog(QWidget& window)
        : window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~PaintLog() override { qApp->removeEventFilter(this); }

    std::map<QObject*, QRegion> painted;
    std::map<QObject*, int> paints;
    int passes = 0;

    void clear()
    {
        painted.clear();
        paints.clear();
        passes = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted[watched] += static_cast<QPaintEvent*>(event)->region();
            ++paints[watched];
        } else if (watched == &window_ && event->type() == QEvent::UpdateRequest) {
            ++passes;
        }
        return false;
    }

private:
    QWidget& window_;
};

// Counts the ticks a timer delivers, the test's own and the timer's.
class TickCounter final : public QObject {
public:
    explicit TickCounter(QTimer& timer)
        : timer_(timer)
    {
        timer_.installEventFilter(this);
    }
    ~TickCounter() override { timer_.removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Timer ? 1 : 0;
        return false;
    }

private:
    QTimer& timer_;
};

// A window with one of each continuous animation on a card.
struct Scene {
    explicit Scene(bool opaqueCard = false)
    {
        window.resize(400, 200);
        fill(window, windowColor);
        card = new Card(&window, opaqueCard);
        card->setGeometry(10, 10, 380, 180);
        pulse = new LivePulse(6, pulseColor, card);
        pulse->move(10, 10);
        tag = new StatusTag("Live", QColor(250, 120, 80), true, true, card);
        tag->setGeometry(QRect(QPoint(60, 10), tag->sizeHint()));
        slider = new LevelSlider(card);
        slider->setGeometry(10, 50, 200, LevelSlider::fixedHeight);
        slider->setValue(0.6);
        slider->setLive(true);
        wave = new LiveSignalWave(card);
        wave->setGeometry(10, 80, 300, 90);
        wave->setLiveCount(3);
        wave->setAverageGain(0.8);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    void tick() { tickClock(); }

    // What the window shows on screen (its backing store), not a fresh rendering of it.
    QImage screen() const { return window.screen()->grabWindow(window.winId()).toImage(); }

    QWidget window;
    Card* card;
    LivePulse* pulse;
    StatusTag* tag;
    LevelSlider* slider;
    LiveSignalWave* wave;
};

TEST(AnimationFrames, RepaintOnlyTheAnimatedWidgetsInOnePassPerTick)
{
    Scene scene;
    EXPECT_EQ(AnimationClock::shared().tickMillis(), 16); // the wave's rate; the others draw on every second tick
    scene.tick(); // the first frame takes the copies
    // The clock's own timer keeps running meanwhile: on a slow machine it may tick between
    // the test's ticks, and each of its ticks counts as one too.
    TickCounter ticks(*AnimationClock::shared().findChild<QTimer*>());
    PaintLog log(scene.window);
    scene.tick();
    scene.tick();

    EXPECT_EQ(log.passes, ticks.count) << "one repaint of the window per tick, whatever the number of animations";
    EXPECT_EQ(log.paints[scene.wave], ticks.count);
    for (QWidget* thirty : std::initializer_list<QWidget*> { scene.pulse, scene.tag, scene.slider }) {
        EXPECT_GE(log.paints[thirty], ticks.count / 2) << thirty->metaObject()->className() << " draws on every second tick";
        EXPECT_LE(log.paints[thirty], (ticks.count + 1) / 2) << thirty->metaObject()->className();
    }
    EXPECT_EQ(log.paints.count(&scene.window), 0u) << "nothing behind the animations repaints";
    EXPECT_EQ(log.paints.count(scene.card), 0u);
    // The tag's frame stops short of its text; the slider's covers its filled track.
    EXPECT_LE(log.painted[scene.tag].boundingRect().right(), 21);
    EXPECT_TRUE(QRect(0, 4, 122, 10).contains(log.painted[scene.slider].boundingRect()))
        << log.painted[scene.slider].boundingRect().x() << "," << log.painted[scene.slider].boundingRect().y() << " "
        << log.painted[scene.slider].boundingRect().width() << "x" << log.painted[scene.slider].boundingRect().height();

    // Drawn opaque, the frames must carry what lies under them: the card around the pulse's
    // dot and beside the wave's line, the pulse's colour at its centre.
    QImage screen = scene.screen();
    QPoint pulseCorner = scene.pulse->mapTo(&scene.window, QPoint(0, 0));
    EXPECT_EQ(screen.pixelColor(pulseCorner), cardColor);
    QColor centre = screen.pixelColor(scene.pulse->mapTo(&scene.window, scene.pulse->rect().center()));
    EXPECT_GT(centre.red(), 200);
    EXPECT_GT(centre.green(), 150);
    EXPECT_EQ(screen.pixelColor(scene.wave->mapTo(&scene.window, QPoint(1, 2))), cardColor);
}

// A copy is taken again only when what lies under the widget changed: seconds of frames over
// a still card re-render nothing behind the animations (taking a copy paints the window and
// the card into it, through Qt's thread pool for their large fills).
TEST(AnimationFrames, TakeNoNewCopyWhileNothingUnderThemChanges)
{
    Scene scene;
    scene.tick(); // the first frame takes the copies
    PaintLog log(scene.window);
    for (int frame = 0; frame < 5 * 60; ++frame)
        scene.tick();

    EXPECT_EQ(log.paints.count(&scene.window), 0u);
    EXPECT_EQ(log.paints.count(scene.card), 0u);
    EXPECT_GE(log.paints[scene.wave], 5 * 60);
}

TEST(AnimationFrames, FollowWhatChangesUnderThemAndInThem)
{
    Scene scene;
    scene.tick();
    scene.tick();

    // The card changes colour: its repaint reaches the animated widgets as an ordinary repaint,
    // and the frames after it draw over the new colour.
    const QColor green(20, 160, 60);
    scene.card->setColor(green);
    settle();
    for (int frame = 0; frame < 4; ++frame)
        scene.tick();
    QImage screen = scene.screen();
    EXPECT_EQ(screen.pixelColor(scene.pulse->mapTo(&scene.window, QPoint(0, 0))), green);
    EXPECT_EQ(screen.pixelColor(scene.wave->mapTo(&scene.window, QPoint(1, 2))), green);

    // The slider is moved down on the turn of a frame: the frame may show the old fill, but
    // the slider is drawn again at once, and its track beyond the new value is empty.
    auto trackColor = [&](double fraction) {
        return scene.screen().pixelColor(scene.slider->mapTo(&scene.window, QPoint(int(200 * fraction), 9)));
    };
    const QColor filled = trackColor(0.45);
    sendClockTick();
    sendClockTick();
    scene.slider->setValue(0.3);
    settle();
    EXPECT_NE(trackColor(0.45), filled);
    EXPECT_EQ(trackColor(0.45), trackColor(0.9)) << "beyond the value the track is empty";
}

// The card changes on the turn of a frame: what lies under each animation must show the new
// colour once the turn is done, inside the area a frame repaints (the pulse's square) and beside
// it (the slider's track beyond its fill, the tag's corner, the wave's top edge). Qt paints an
// opaque card apart from the frames, before or after them as it was asked, and a translucent
// one after them; either way it leaves the animated widgets' rectangles out.
TEST(AnimationFrames, ShowAChangeUnderThemOnTheTurnOfAFrame)
{
    struct Case {
        bool opaqueCard;
        bool changeFirst;
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } }) {
        Scene scene(c.opaqueCard);
        scene.tick();
        scene.tick();

        const QColor green(20, 160, 60);
        if (c.changeFirst)
            scene.card->setColor(green);
        sendClockTick(); // every animation draws on one of two ticks
        sendClockTick();
        if (!c.changeFirst)
            scene.card->setColor(green);
        settle();

        const QImage screen = scene.screen();
        auto shown = [&](QWidget* widget, QPoint at) { return screen.pixelColor(widget->mapTo(&scene.window, at)); };
        const std::string what = std::string(c.opaqueCard ? "opaque card" : "translucent card")
            + (c.changeFirst ? ", changed before the frame" : ", changed after the frame");
        EXPECT_EQ(shown(scene.pulse, QPoint(0, 0)), green) << what;
        EXPECT_EQ(shown(scene.slider, QPoint(190, 1)), green) << what;
        EXPECT_EQ(shown(scene.tag, QPoint(scene.tag->width() - 1, 0)), green) << what;
        EXPECT_EQ(shown(scene.wave, QPoint(1, 2)), green) << what;
    }
}

// A widget beside the pulse and under its corner (a row's icon under the pulse's halo) changes
// on the turn of a frame: Qt paints it without the pulse's rectangle, so the pulse must be drawn
// again over it, as over a parent.
TEST(AnimationFrames, ShowAChangeOfASiblingUnderThemOnTheTurnOfAFrame)
{
    struct Case {
        bool opaqueSibling;
        bool changeFirst;
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } }) {
        Scene scene;
        // Under the pulse's lower right corner, beyond its halo.
        auto* icon = new Card(scene.card, c.opaqueSibling);
        const QPoint corner = scene.pulse->geometry().bottomRight();
        icon->setGeometry(corner.x() - 3, corner.y() - 3, 16, 16);
        icon->stackUnder(scene.pulse);
        icon->show();
        settle();
        scene.tick();
        scene.tick();

        const QColor green(20, 160, 60);
        if (c.changeFirst)
            icon->setColor(green);
        sendClockTick();
        sendClockTick();
        if (!c.changeFirst)
            icon->setColor(green);
        settle();

        const QPoint shared = scene.pulse->mapTo(&scene.window, scene.pulse->rect().bottomRight() - QPoint(1, 1));
        EXPECT_EQ(scene.screen().pixelColor(shared), green)
            << (c.opaqueSibling ? "opaque sibling" : "translucent sibling")
            << (c.changeFirst ? ", changed before the frame" : ", changed after the frame");
    }
}

// A frame asked for just before its window hides is never painted: the hidden animations must
// not stay opaque, keep their copies, nor keep the paints of the whole application watched.
// The same holds for a part of the window hidden alone (a card scrolled away).
TEST(AnimationFrames, LetTheirCopiesGoWhenHidden)
{
    for (const bool wholeWindow : { true, false }) {
        Scene scene;
        scene.tick();
        scene.tick();
        ASSERT_GT(FrameUnderlay::keptBytes(), 0u);
        sendClockTick();
        sendClockTick();
        ASSERT_TRUE(FrameUnderlay::isWatchingPaints());
        if (wholeWindow)
            scene.window.hide();
        else
            scene.card->hide();
        settle();

        const char* what = wholeWindow ? "window hidden" : "card hidden";
        EXPECT_EQ(FrameUnderlay::keptBytes(), 0u) << what;
        EXPECT_FALSE(FrameUnderlay::isWatchingPaints()) << what;
        for (QWidget* animated : std::initializer_list<QWidget*> { scene.pulse, scene.tag, scene.slider, scene.wave })
            EXPECT_FALSE(animated->testAttribute(Qt::WA_OpaquePaintEvent)) << animated->metaObject()->className() << ", " << what;

        // Shown again, they take new copies and draw over them.
        if (wholeWindow) {
            scene.window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
        } else {
            scene.card->show();
        }
        settle();
        scene.tick();
        scene.tick();
        EXPECT_GT(FrameUnderlay::keptBytes(), 0u) << what;
        EXPECT_EQ(scene.screen().pixelColor(scene.pulse->mapTo(&scene.window, QPoint(0, 0))), cardColor) << what;
    }
}

// A minimized window shows nothing: its animations stop and take no copies, and run again once
// it is shown.
TEST(AnimationFrames, StopWhileTheirWindowIsMinimized)
{
    Scene scene;
    AnimationClock& clock = AnimationClock::shared();
    ASSERT_TRUE(clock.isRunning());
    scene.window.showMinimized();
    settle();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.activeSubscriberCount(), 0);

    scene.window.showNormal();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.window));
    settle();
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(clock.activeSubscriberCount(), 4);
    EXPECT_EQ(clock.tickMillis(), 16);
}

TEST(AnimationFrames, TheClockTicksAtTheFastestRateShown)
{
    Scene scene;
    AnimationClock& clock = AnimationClock::shared();
    EXPECT_EQ(clock.tickMillis(), 16);
    scene.wave->setLiveCount(0); // a flat wave stands still: only the 30-a-second animations run
    EXPECT_EQ(clock.tickMillis(), 33);
    scene.window.hide();
    EXPECT_FALSE(clock.isRunning());
}

} // namespace
} // namespace tw::test
