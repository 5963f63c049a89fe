/*
 * Tests how text widgets pass outside text to the pointer and to assistive technology. ToolTipText
 * sets a widget's tooltip and accessible description from one plain string. TextLabel shrinks or
 * cuts its text to fit its width while keeping the whole text reachable. Each test builds real
 * widgets, shows or resizes them so layout runs, then reads the tooltip at a point and the
 * accessible name and description through the test helpers.
 */
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/ToolTipText.h"

#include "Support/qt/ShownToolTip.h"

#include <gmock/gmock.h>

#include <QFontMetrics>
#include <QHBoxLayout>

namespace tw {
namespace {

using test::accessibleDescription;
using test::accessibleName;
using test::toolTipAt;

// Outside strings as people write them: markup-like, with entities, runs of spaces, blanks at
// the ends and a line break.
const char* const outsideStrings[] = {
    "AT&T",
    "Tom  &  Jerry",
    "<b>Player</b>",
    "AT&amp;T",
    "  Radio  ",
    "Line one\nLine two",
};

// Each string must come back exactly as given from both the tooltip and the description. So
// "<b>Player</b>" must not be read as rich text, "AT&amp;T" must not become "AT&T", and the outer
// spaces and the line break must survive. The final empty QString checks that the same call also
// clears both.
TEST(ToolTipText, ShowsTheTextAsWrittenAndGivesAssistiveTechnologyTheSamePlainText)
{
    QWidget widget;
    // At 100 by 40, the point (50, 20) is the widget's centre, so the tooltip lookup lands inside
    // it.
    widget.resize(100, 40);
    for (const char* text : outsideStrings) {
        // Each string is set on the same widget, so each pass also checks that the new text
        // replaces the previous one.
        ToolTipText::set(widget, QString(text));
        EXPECT_EQ(toolTipAt(widget, QPoint(50, 20)), text);
        EXPECT_EQ(accessibleDescription(widget), text);
    }
    ToolTipText::set(widget, QString());
    EXPECT_EQ(toolTipAt(widget, QPoint(50, 20)), QString()) << "an empty text shows no tooltip";
    EXPECT_EQ(accessibleDescription(widget), QString());
}

// A cut label's whole text shows to the pointer and is read once, as the label's name (not
// again as its description); a name the label's owner gave it stays, cut or whole.
TEST(TextLabel, ACutLabelGivesItsWholeTextToThePointerAndOnceToAssistiveTechnology)
{
    const QString text = "Visual Studio Code  -  Insiders & Co";
    struct Case {
        const char* what;
        QString ownerName;
    };
    // The unnamed case expects the label to name itself with its whole text. The owner-named case
    // expects "Editor, live" to survive both the cut and the return to full width.
    for (const Case& c : { Case { "unnamed", QString() }, Case { "named by its owner", QString("Editor, live") } }) {
        SCOPED_TRACE(c.what);
        TextLabel label(text, Font::bodyEmphasis(), Color::textPrimary());
        label.setAccessibleName(c.ownerName);
        label.show();
        // The size hint's width is taken as the room the whole text needs. Half of it forces a
        // cut, and resizing back to it must bring the full text back.
        int whole = label.sizeHint().width();

        label.resize(whole / 2, label.sizeHint().height());
        ASSERT_TRUE(label.isCut());
        EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
        EXPECT_EQ(toolTipAt(label, QPoint(5, 5)), text);
        EXPECT_EQ(accessibleName(label), c.ownerName.isEmpty() ? text : c.ownerName);
        // The whole text is already the name (or the owner chose another), so the description must
        // stay empty rather than repeat it.
        EXPECT_EQ(accessibleDescription(label), QString()) << "the name already says it";

        label.resize(whole, label.sizeHint().height());
        EXPECT_FALSE(label.isCut());
        EXPECT_EQ(label.text(), text);
        // Once nothing is hidden, the tooltip the cut added must be removed again.
        EXPECT_EQ(toolTipAt(label, QPoint(5, 5)), QString()) << "a whole text needs no tooltip";
        EXPECT_EQ(accessibleName(label), c.ownerName.isEmpty() ? text : c.ownerName);
        EXPECT_EQ(accessibleDescription(label), QString());
    }
}

// With setSetsOwnToolTip(false), the label adds no tooltip of its own, so the row's tooltip shows
// over the cut label. The label's accessible name still holds its whole text.
TEST(TextLabel, LeavesTheWholeTextToTheTooltipOfTheWidgetAroundIt)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new TextLabel("A name much too long for its place", Font::bodyEmphasis(), Color::textPrimary(), &row);
    label->setSetsOwnToolTip(false);
    label->setFixedWidth(60);
    layout->addWidget(label);
    // The stretch takes the rest of the 200-wide row, so the label stays at 60 and must cut its
    // text.
    layout->addStretch(1);
    ToolTipText::set(row, QString("The row's help"));
    row.resize(200, 30);
    row.show();
    ASSERT_TRUE(label->isCut());
    // geometry() is in the row's coordinates, which is the widget toolTipAt is asked about.
    EXPECT_EQ(toolTipAt(row, label->geometry().center()), "The row's help");
    EXPECT_EQ(accessibleName(*label), "A name much too long for its place");
}

// With a floor of 0.8, a text that needs between 80% and 100% of its width is only shrunk. A text
// that needs less than 80% is shrunk to the floor and then cut.
TEST(TextLabel, AMinimumScaleSetsATextALittleTooWideSmallerBeforeCuttingIt)
{
    const QString text = "No profile applied";
    TextLabel label(text, Font::displayM(), Color::textPrimary());
    label.setMinimumScale(0.8);
    label.show();
    const QSize hint = label.sizeHint();
    // The cases are set against the text's advance at full size, not against the hint.
    const int whole = QFontMetrics(Font::displayM()).horizontalAdvance(text);

    struct Case {
        int width;
        bool smaller, cut;
    };
    // If whole is 200, the widths are 201 (no change), 180 (needs 0.9, above the floor, so shrink
    // only) and 100 (needs 0.5, below 0.8, so shrink and cut).
    for (const Case& c : { Case { whole + 1, false, false }, Case { whole * 9 / 10, true, false },
             Case { whole / 2, true, true } }) {
        label.resize(c.width, hint.height());
        EXPECT_EQ(label.font().pixelSize() < Font::displayM().pixelSize(), c.smaller) << c.width;
        // The floor truncates: a 30 px font may not go below int(24.0) = 24 px.
        EXPECT_GE(label.font().pixelSize(), int(Font::displayM().pixelSize() * 0.8)) << c.width;
        EXPECT_EQ(label.isCut(), c.cut) << c.width;
        // Whatever font and text the label settles on must fit inside the width it was given.
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), c.width) << c.width;
        // A constant hint means resizing never asks the layout for a different place.
        EXPECT_EQ(label.sizeHint(), hint) << "the label keeps its place whatever size it shows";
    }
}

} // namespace
} // namespace tw
