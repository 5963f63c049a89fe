#include "Tonewarden/design/AnimationClock.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/design/Transition.h"

#include <gmock/gmock.h>

#include <QAccessible>

#include <utility>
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

// The thumb is drawn where the value puts it now, however often it moved, dimmed or not:
// white around its centre (about half as opaque while muted), and nothing of it left where it
// was.
TEST_F(LevelSliderTest, ThumbIsDrawnWhereTheValueIsNow)
{
    // The thumb's opacity at x, or 0 where something else than the white thumb is drawn.
    auto thumbAt = [&](qreal x) {
        QImage image(slider->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        slider->render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // without the background
        const QColor color = image.pixelColor(int(x), LevelSlider::fixedHeight / 2);
        const bool white = color.red() > 220 && color.green() > 220 && color.blue() > 220;
        return white ? color.alphaF() : 0.0;
    };
    Transition::setEnabled(false); // the dimming shown at its end
    double shown = 0.5;
    for (auto [value, muted] : { std::pair { 0.2, false }, { 0.8, false }, { 0.2, false }, { 0.8, true } }) {
        const qreal before = slider->thumbCenterX();
        slider->setMuted(muted);
        slider->setValue(value);
        // Beside the centre, clear of the fill that ends there.
        EXPECT_NEAR(thumbAt(slider->thumbCenterX() + 3), muted ? 0.5 : 1.0, 0.1) << "value " << value;
        EXPECT_LT(thumbAt(before), 0.3) << "moved from " << shown << " to " << value;
        shown = value;
    }
    Transition::setEnabled(true);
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

// The keyboard steps a hundredth of the range, a tenth with Shift or the page keys, and goes to
// the ends with Home and End; a value between the steps moves to the next round one. Each key
// reports what it set, like a drag step.
TEST_F(LevelSliderTest, KeysStepTheValueAndReportEachStep)
{
    struct Case {
        const char* what;
        double lower, upper, start;
        int key;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    const Case cases[] = {
        { "Right", 0, 1, 0.5, Qt::Key_Right, Qt::NoModifier, 0.51 },
        { "Up", 0, 1, 0.5, Qt::Key_Up, Qt::NoModifier, 0.51 },
        { "Left", 0, 1, 0.5, Qt::Key_Left, Qt::NoModifier, 0.49 },
        { "Down", 0, 1, 0.5, Qt::Key_Down, Qt::NoModifier, 0.49 },
        { "Shift+Right", 0, 1, 0.5, Qt::Key_Right, Qt::ShiftModifier, 0.6 },
        { "Shift+Down", 0, 1, 0.5, Qt::Key_Down, Qt::ShiftModifier, 0.4 },
        { "Page Up", 0, 1, 0.5, Qt::Key_PageUp, Qt::NoModifier, 0.6 },
        { "Page Down", 0, 1, 0.5, Qt::Key_PageDown, Qt::NoModifier, 0.4 },
        { "Home", 0, 1, 0.37, Qt::Key_Home, Qt::NoModifier, 0 },
        { "End", 0, 1, 0.37, Qt::Key_End, Qt::NoModifier, 1 },
        { "Right from between steps", 0, 1, 0.503, Qt::Key_Right, Qt::NoModifier, 0.51 },
        { "Left from between steps", 0, 1, 0.503, Qt::Key_Left, Qt::NoModifier, 0.5 },
        { "Right from a step as the model's float keeps it", 0, 1, double(0.29f), Qt::Key_Right, Qt::NoModifier, 0.3 },
        { "Left from a step as the model's float keeps it", 0, 1, double(0.97f), Qt::Key_Left, Qt::NoModifier, 0.96 },
        { "Right near the top stops there", 0, 1, 0.995, Qt::Key_Right, Qt::NoModifier, 1 },
        { "Right at the top writes the top", 0, 1, 1, Qt::Key_Right, Qt::NoModifier, 1 },
        { "Left at the bottom writes the bottom", 0, 1, 0, Qt::Key_Left, Qt::NoModifier, 0 },
        { "Right from above the range", 0, 1, 1.3, Qt::Key_Right, Qt::NoModifier, 1 },
        { "steps are shares of the range", 0.2, 0.8, 0.5, Qt::Key_Right, Qt::NoModifier, 0.506 },
        { "page steps too", 0.2, 0.8, 0.5, Qt::Key_PageDown, Qt::NoModifier, 0.44 },
    };
    for (const Case& c : cases) {
        slider->setRange(c.lower, c.upper);
        slider->setValue(c.start);
        QSignalSpy spy(slider, &LevelSlider::valueEdited);
        QTest::keyClick(slider, Qt::Key(c.key), c.modifiers);
        ASSERT_EQ(spy.count(), 1) << c.what;
        EXPECT_NEAR(spy.at(0).at(0).toDouble(), c.expected, 1e-9) << c.what;
        EXPECT_NEAR(slider->value(), c.expected, 1e-9) << c.what;
    }

    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    QTest::keyClick(slider, Qt::Key_A);
    QTest::keyClick(slider, Qt::Key_Tab);
    EXPECT_EQ(spy.count(), 0) << "other keys are not the slider's";
}

// Tab gives the slider the focus, a click does not; the ring shows while the keyboard is on it. A model value shown while it has the focus is not reported, and the next
// key steps from it.
TEST_F(LevelSliderTest, TakesTheFocusAndShowsTheRingForTheKeyboardOnly)
{
    EXPECT_EQ(slider->focusPolicy(), Qt::TabFocus);
    auto* before = new QWidget(&parent);
    before->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(before, slider);
    parent.show();
    QApplication::setActiveWindow(&parent);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    const QImage plain = slider->grab().toImage();

    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(slider->hasFocus());
    EXPECT_TRUE(slider->showsFocusRing());
    EXPECT_NE(slider->grab().toImage(), plain) << "the ring is drawn";

    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    slider->showModelValue(0.7);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 0.71, 1e-9);

    before->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(slider->showsFocusRing());
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 9));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 9));
    EXPECT_FALSE(slider->hasFocus()) << "a click leaves the focus where it was";
    EXPECT_FALSE(slider->showsFocusRing());
}

// Assistive technologies see a named slider with its value and range; a value they set is the
// user's, kept within the range, and so are their increase and decrease actions.
TEST_F(LevelSliderTest, AssistiveTechnologiesReadAndSetTheValue)
{
    slider->setAccessibleName("Spotify volume");
    slider->setValue(0.25);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Name), "Spotify volume");
    EXPECT_EQ(a->text(QAccessible::Value), "25%");
    // The percent the views show: the 32-bit gain times 100, truncated toward zero.
    for (const auto& [gain, percent] : { std::pair(0.999f, "99%"), std::pair(0.29f, "29%"), std::pair(0.005f, "0%"),
             std::pair(1.0f, "100%") }) {
        slider->showModelValue(double(gain));
        EXPECT_EQ(a->text(QAccessible::Value), percent) << gain;
    }
    slider->setValue(0.25);
    EXPECT_TRUE(a->state().focusable);
    QAccessibleValueInterface* value = a->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.01);

    QSignalSpy spy(slider, &LevelSlider::valueEdited);
    value->setCurrentValue(0.8);
    value->setCurrentValue(2.0);
    value->setCurrentValue(QString("not a number"));
    EXPECT_THAT(edits(spy), ::testing::ElementsAre(0.8, 1.0));
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 1);

    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    ASSERT_EQ(spy.count(), 3);
    EXPECT_NEAR(spy.at(2).at(0).toDouble(), 0.99, 1e-9);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    ASSERT_EQ(spy.count(), 4);
    EXPECT_NEAR(spy.at(3).at(0).toDouble(), 1, 1e-9);
}

} // namespace
} // namespace tw
