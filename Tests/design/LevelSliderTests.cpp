#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/LevelSlider.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <optional>

namespace tw {
namespace {

// A parent that records the wheel events its slider passes on, and does not use them itself
// (so an event's final "accepted" says whether the slider used it).
class WheelCatcher final : public QWidget {
public:
    int received = 0;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        ++received;
        event->ignore();
    }
};

class LevelSliderTest : public ::testing::Test {
protected:
    LevelSliderTest()
    {
        parent.resize(220, 40);
        slider = new LevelSlider(&parent);
        slider->setGeometry(10, 10, 200, LevelSlider::fixedHeight);
        slider->setValue(0.5);
    }

    // Delivers a wheel event as the window system would, so an ignored one goes on to the parent.
    bool wheel(QPoint angle, QPoint pixels = {})
    {
        QPointF position(100, 9);
        QWheelEvent event(position, slider->mapToGlobal(position), pixels, angle, Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(slider, &event); // sendEvent would clear "spontaneous"
        return event.isAccepted();
    }

    std::vector<double> edits(QSignalSpy& spy)
    {
        std::vector<double> result;
        for (const QList<QVariant>& call : spy)
            result.push_back(call.at(0).toDouble());
        return result;
    }

    WheelCatcher parent;
    LevelSlider* slider;
};

TEST_F(LevelSliderTest, PressWithoutMovementJumpsThereAndReleaseWritesNothing)
{
    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 9)); // a quarter of 200
    EXPECT_THAT(edits(spy), ::testing::ElementsAre(0.25));
    EXPECT_TRUE(slider->isDragging());
    EXPECT_DOUBLE_EQ(slider->value(), 0.25);

    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 9));
    EXPECT_FALSE(slider->isDragging());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(LevelSliderTest, DragFollowsThePointerAndClampsPastTheEnds)
{
    slider->setRange(0.2, 0.8);
    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 9));
    QTest::mouseMove(slider, QPoint(-40, 9));
    QTest::mouseMove(slider, QPoint(150, 9));
    QTest::mouseMove(slider, QPoint(260, 9));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(260, 9));
    std::vector<double> values = edits(spy);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_DOUBLE_EQ(values[0], 0.5);
    EXPECT_DOUBLE_EQ(values[1], 0.2); // left of the slider: the lower bound
    EXPECT_DOUBLE_EQ(values[2], 0.2 + 0.6 * 0.75);
    EXPECT_DOUBLE_EQ(values[3], 0.8); // right of it: the upper bound
}

TEST_F(LevelSliderTest, ProgrammaticValuesAreNeverReported)
{
    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    slider->setValue(0.9);
    slider->setRange(0, 2);
    slider->setMuted(true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(slider->value(), 0.9);
}

// While dragged the thumb stays under the pointer whatever the model says; once released it
// shows the model's last word since the user's last step, and reports none of it.
TEST_F(LevelSliderTest, DragEndShowsTheModelsValueThatCameDuringIt)
{
    struct Step {
        enum { move, model } kind;
        double value; // x in points for a move, the model's value otherwise
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double shownAtEnd;
    };
    const std::vector<Case> cases {
        { "model moves while the pointer rests", { { Step::model, 0.8 } }, 0.8 },
        { "last of several model values", { { Step::model, 0.8 }, { Step::model, 0.6 } }, 0.6 },
        { "the user's later step wins", { { Step::model, 0.8 }, { Step::move, 150 } }, 0.75 },
        { "the model's echo of the last step", { { Step::move, 150 }, { Step::model, 0.75 } }, 0.75 },
        { "nothing from the model", { { Step::move, 150 } }, 0.75 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slider->setValue(0.5);
        QSignalSpy spy(slider, &LevelSlider::valueEdited);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 9));
        std::vector<double> userValues { 0.25 };
        double underPointer = 0.25;
        for (const Step& step : c.steps) {
            if (step.kind == Step::move) {
                QTest::mouseMove(slider, QPoint(int(step.value), 9));
                underPointer = slider->valueAt(step.value);
                userValues.push_back(underPointer);
            } else {
                slider->showModelValue(step.value);
            }
            EXPECT_DOUBLE_EQ(slider->value(), underPointer) << "the thumb stays under the pointer";
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 9));
        EXPECT_DOUBLE_EQ(slider->value(), c.shownAtEnd);
        EXPECT_EQ(edits(spy), userValues) << "only the user's steps are reported";
    }
}

TEST_F(LevelSliderTest, ThumbStaysHalfAThumbInsideTheEnds)
{
    slider->resize(100, LevelSlider::fixedHeight);
    struct Case {
        double value;
        qreal center;
    };
    for (Case c : { Case { 0, 7 }, Case { 1, 93 }, Case { 0.5, 50 }, Case { -0.4, 7 }, Case { 1.6, 93 } }) {
        slider->setValue(c.value);
        EXPECT_DOUBLE_EQ(slider->thumbCenterX(), c.center) << "value " << c.value;
    }
}

TEST_F(LevelSliderTest, EmptyOrInvertedRangeShowsNothingFilled)
{
    slider->setRange(1, 1);
    EXPECT_EQ(slider->displayFraction(), 0);
    slider->setRange(1, 0);
    EXPECT_EQ(slider->displayFraction(), 0);
    EXPECT_DOUBLE_EQ(slider->thumbCenterX(), LevelSlider::thumbSize / 2);
}

TEST_F(LevelSliderTest, IsEighteenPointsTallSoTheEnlargedThumbFits)
{
    EXPECT_EQ(slider->height(), 18);
    EXPECT_GE(slider->height(), LevelSlider::thumbSize * 1.15);
}

TEST_F(LevelSliderTest, WheelStepsByTheSignOfTheDeltaOnly)
{
    struct Case {
        const char* what;
        QPoint angle;
        QPoint pixels;
        double expected;
    };
    const Case cases[] = {
        { "one notch up", { 0, 120 }, {}, 0.52 },
        { "a fine scroll of +0.3 notch", { 0, 36 }, {}, 0.52 },
        { "seven notches down", { 0, -840 }, {}, 0.48 },
        { "touchpad pixels up", { 0, 12 }, { 0, 3 }, 0.52 },
        { "touchpad pixels down", { 0, -12 }, { 0, -3 }, 0.48 },
    };
    for (const Case& c : cases) {
        slider->setValue(0.5);
        QSignalSpy spy(slider, &LevelSlider::valueEdited);
        EXPECT_TRUE(wheel(c.angle, c.pixels)) << c.what;
        ASSERT_EQ(spy.count(), 1) << c.what;
        EXPECT_NEAR(spy.at(0).at(0).toDouble(), c.expected, 1e-12) << c.what;
        EXPECT_EQ(parent.received, 0) << c.what;
    }
}

TEST_F(LevelSliderTest, WheelAtTheTopStaysThereAndStillSwallowsTheEvent)
{
    slider->setValue(1);
    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    EXPECT_TRUE(wheel({ 0, 120 }));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 1);
    EXPECT_EQ(parent.received, 0);

    slider->setValue(0.01);
    EXPECT_TRUE(wheel({ 0, -120 }));
    EXPECT_DOUBLE_EQ(slider->value(), 0);
}

TEST_F(LevelSliderTest, WheelWithoutVerticalMovementChangesNothingAndPassesOn)
{
    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    int handled = 0;
    for (bool withHandler : { false, true }) {
        if (withHandler)
            slider->setScrollHandler([&](double) { return ++handled, true; });
        parent.received = 0;
        EXPECT_FALSE(wheel({ 120, 0 })); // horizontal
        EXPECT_FALSE(wheel({ 0, 0 })); // end of a trackpad gesture
        EXPECT_EQ(parent.received, 2);
    }
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
}

TEST_F(LevelSliderTest, ScrollHandlerDecidesWhetherTheEventIsUsed)
{
    std::vector<double> deltas;
    bool use = false;
    slider->setScrollHandler([&](double delta) {
        deltas.push_back(delta);
        return use;
    });
    QSignalSpy spy(slider, &LevelSlider::valueEdited);

    EXPECT_FALSE(wheel({ 0, -240 }));
    EXPECT_EQ(parent.received, 1); // declined: the list behind scrolls
    use = true;
    EXPECT_TRUE(wheel({ 0, 60 }, { 0, 5 }));
    EXPECT_EQ(parent.received, 1);

    EXPECT_THAT(deltas, ::testing::ElementsAre(-2.0, 5.0));
    EXPECT_EQ(spy.count(), 0); // the slider itself changes nothing
    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
}

TEST_F(LevelSliderTest, HighlightFollowsLiveMutedAndLevel)
{
    struct Case {
        bool live;
        bool muted;
        double level;
        bool shimmer;
        bool levelBar;
    };
    for (Case c : { Case { false, false, 0, false, false }, Case { true, false, 0, true, false },
             Case { true, true, 0, false, false }, Case { true, false, 0.5, false, true },
             Case { false, false, 0.5, false, true }, Case { true, false, 0.02, true, false } }) {
        slider->setLive(c.live);
        slider->setMuted(c.muted);
        slider->setLevel(c.level);
        EXPECT_EQ(slider->showsShimmer(), c.shimmer) << c.live << c.muted << c.level;
        EXPECT_EQ(slider->showsLevelBar(), c.levelBar) << c.live << c.muted << c.level;
    }
}

TEST_F(LevelSliderTest, ShimmerRunsTheClockOnlyWhileShown)
{
    AnimationClock& clock = AnimationClock::shared();
    ASSERT_FALSE(clock.isRunning());
    slider->setLive(true);
    EXPECT_FALSE(clock.isRunning()); // not on screen yet
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_TRUE(clock.isRunning());
    slider->setMuted(true);
    EXPECT_FALSE(clock.isRunning());
    slider->setMuted(false);
    EXPECT_TRUE(clock.isRunning());
    parent.hide();
    EXPECT_FALSE(clock.isRunning());
}

} // namespace
} // namespace tw
