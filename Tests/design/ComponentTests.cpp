// The design tokens and the shared components drawn from them.
#include "Tonewarden/design/AppBackdrop.h"
#include "Tonewarden/design/Blur.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/GhostButtonStyle.h"
#include "Tonewarden/design/PrimaryButtonStyle.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/ShadowUnderlay.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SubtleIconButtonStyle.h"
#include "Tonewarden/design/Surface.h"

#include <gmock/gmock.h>

#include <QAccessible>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace tw {
namespace {

TEST(DesignTokens, ColoursCompareByValue)
{
    EXPECT_EQ(Color::textTertiary(), Color::textTertiary());
    EXPECT_NE(Color::textTertiary(), Color::textSecondary());
    // The selected card colours are the accent with only the opacity changed.
    for (auto [token, opacity] : { std::pair { Color::cardBGSelected(), 0.1 }, std::pair { Color::cardStrokeSelected(), 0.4 } }) {
        EXPECT_EQ(token.rgb(), Color::brandSage().rgb());
        EXPECT_NEAR(token.alphaF(), opacity, 0.005);
    }
    // Color::at multiplies opacities: white at 0.5 taken at 0.5 gives the alpha of white at 0.25.
    EXPECT_EQ(Color::at(Color::white(0.5), 0.5).alphaF(), Color::white(0.25).alphaF());
}

TEST(DesignTokens, BrandGradientSpansWhateverItFills)
{
    const QLinearGradient& gradient = BrandGradient::primary();
    // In ObjectMode the stops from (0, 0) to (1, 1) are fractions of whatever is filled, so the
    // gradient spans any rect diagonally.
    EXPECT_EQ(gradient.coordinateMode(), QGradient::ObjectMode);
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(1, 1));

    // In a wide, flat area the top-leading corner is sage and the bottom-trailing one mint.
    QImage image(200, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    // A tolerance of 3 per channel absorbs rounding in the gradient's ends.
    EXPECT_LE(std::abs(image.pixelColor(0, 0).blue() - Color::brandSage().blue()), 3);
    EXPECT_LE(std::abs(image.pixelColor(199, 19).green() - Color::brandMint().green()), 3);
}

TEST(DesignTokens, FontsHaveTheirPixelSizesAndMetricDigitsAreEvenlySpaced)
{
    EXPECT_EQ(Font::heroDisplay().pixelSize(), 36);
    EXPECT_EQ(Font::sectionCaps().pixelSize(), 10);
    EXPECT_EQ(Font::captionStrong().weight(), QFont::DemiBold);
    EXPECT_EQ(Font::bodyEmphasis().weight(), QFont::Medium);
    // Checks the font actually resolved on this system, and prints its family on failure.
    EXPECT_TRUE(QFontInfo(Font::metric()).fixedPitch()) << QFontInfo(Font::metric()).family().toStdString();
    QFontMetricsF metric(Font::metric());
    // Every digit must advance exactly as far as '1', so changing numbers do not shift their
    // neighbours.
    for (QChar digit : QStringLiteral("0123456789"))
        EXPECT_DOUBLE_EQ(metric.horizontalAdvance(digit), metric.horizontalAdvance('1'));
}

TEST(StatusTag, NeutralAndColouredForms)
{
    struct Case {
        QColor accent;
        QColor text;
        QColor fill;
        QColor outline;
    };
    // Both textSecondary and textTertiary accents give the neutral form: textSecondary text, a
    // faint white fill and the card stroke. Other accents give the coloured form, tinting their
    // fill at 0.14 and their outline at 0.3. An accent just off textSecondary's white at 0.55
    // already takes the coloured form.
    const Case cases[] = {
        { Color::textSecondary(), Color::textSecondary(), Color::white(0.05), Color::cardStroke() },
        { Color::textTertiary(), Color::textSecondary(), Color::white(0.05), Color::cardStroke() },
        { Color::brandCoral(), Color::brandCoral(), Color::at(Color::brandCoral(), 0.14), Color::at(Color::brandCoral(), 0.3) },
        { Color::white(0.55001), Color::white(0.55001), Color::at(Color::white(0.55001), 0.14), Color::at(Color::white(0.55001), 0.3) },
    };
    for (const Case& c : cases) {
        StatusTag tag("Live", c.accent, true, false);
        EXPECT_EQ(tag.textColor(), c.text) << c.accent.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(tag.fillColor(), c.fill) << c.accent.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(tag.outlineColor(), c.outline) << c.accent.name(QColor::HexArgb).toStdString();
    }
}

TEST(StatusTag, PulseOnlyWithADot)
{
    StatusTag tag("3 live", Color::brandCoral(), false, true);
    // The tag was asked for a pulse without a marker. It shows neither.
    EXPECT_FALSE(tag.showsMarker());
    EXPECT_FALSE(tag.showsPulse());
    int withoutMarker = tag.sizeHint().width();
    tag.setMarker(true, true);
    EXPECT_TRUE(tag.showsPulse());
    EXPECT_EQ(tag.sizeHint().width(), withoutMarker + 8 + 5); // an 8-point frame and 5 of spacing
    tag.setMarker(true, false);
    // Without the pulse, the marker's frame is 6 wide instead of 8, with the same 5 of spacing.
    EXPECT_EQ(tag.sizeHint().width(), withoutMarker + 6 + 5);
}

TEST(SectionCaps, UpperCasesItsText)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    // Upper-casing can lengthen the text, as "ß" becomes "SS".
    for (Case c : { Case { "Output", "OUTPUT" }, Case { "NOW PLAYING", "NOW PLAYING" }, Case { "straße", "STRASSE" } })
        EXPECT_EQ(SectionCaps(QString::fromUtf8(c.text)).text(), QString::fromUtf8(c.shown));
    SectionCaps caps("Apps");
    // Plain text, so a caption containing markup characters is shown as written.
    EXPECT_EQ(caps.textFormat(), Qt::PlainText);
    EXPECT_NEAR(caps.font().letterSpacing(), 0.8, 1.0 / 64); // Qt keeps 1/64 point steps
}

TEST(Surface, VariantsFillAndOutline)
{
    EXPECT_EQ(Surface::fillColor(Surface::Variant::plain), Color::cardBG());
    EXPECT_EQ(Surface::outlineColor(Surface::Variant::plain), Color::cardStroke());
    // The raised and accent variants differ from plain in both fill and outline.
    EXPECT_EQ(Surface::fillColor(Surface::Variant::raised), Color::white(0.04));
    EXPECT_EQ(Surface::outlineColor(Surface::Variant::raised), Color::cardStrokeHover());
    EXPECT_EQ(Surface::fillColor(Surface::Variant::accent), Color::at(Color::brandSage(), 0.08));
    EXPECT_EQ(Surface::outlineColor(Surface::Variant::accent), Color::at(Color::brandSage(), 0.3));
}

TEST(Surface, ContentSpansTheWidthInsideThePadding)
{
    Surface surface(Surface::Variant::plain, 12, Corner::card);
    auto* content = new QWidget;
    content->setMinimumHeight(10);
    surface.setContent(content);
    surface.resize(300, 60);
    surface.show();
    // Lets the layout apply the new size before the content's geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(content->geometry().left(), 12);
    // Padding 12 on each side of 300 leaves 276 for the content.
    EXPECT_EQ(content->geometry().width(), 300 - 24);
}

TEST(PrimaryButtonStyle, LargeHasItsOwnMetricsEveryOtherSizeTheRegularOnes)
{
    ButtonLabel label = ButtonLabel::withText("Continue");
    PrimaryButtonStyle regular(ControlSize::regular);
    for (ControlSize size : { ControlSize::mini, ControlSize::small, ControlSize::extraLarge }) {
        PrimaryButtonStyle style(size);
        // The mini, small and extra large sizes all share the regular body size and 12 px label.
        // Only large differs, with a 13 px label and insets of 18 by 9 instead of 14 by 7.
        EXPECT_EQ(style.bodySize(label), regular.bodySize(label));
        EXPECT_EQ(style.labelFont().pixelSize(), 12);
    }
    PrimaryButtonStyle large(ControlSize::large);
    EXPECT_EQ(large.labelFont().pixelSize(), 13);
    EXPECT_EQ(large.insets(), QMarginsF(18, 9, 18, 9));
    EXPECT_EQ(regular.insets(), QMarginsF(14, 7, 14, 7));
}

// The colour at the middle of a button drawn in the given pressed state.
QColor centreColour(StyledButton& button, bool pressed)
{
    // At its size hint, bodyRect lies inside the widget.
    button.resize(button.sizeHint());
    button.setDown(pressed);
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Without the DrawWindowBackground flag, only what the button paints covers the black fill, so
    // the sampled colour is the button's own.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image.pixelColor(button.bodyRect().center().toPoint());
}

// A label's text names a button until its caller names it; a new label never replaces the
// caller's name, and a value told beside the name (a countdown's time) is read as its value.
TEST(StyledButton, KeepsTheNameItsCallerGaveWhenTheLabelChanges)
{
    StyledButton button(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Save"));
    // The same interface is queried after every change. The name and value must follow the button
    // live.
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(&button);
    button.setLabel(ButtonLabel::withText("Saved"));
    EXPECT_EQ(told->text(QAccessible::Name), "Saved") << "named by its label";
    // From here on, label changes no longer rename the button.
    button.setAccessibleName("Sleep timer");
    for (const char* time : { "29:59", "29:58" }) {
        button.setLabel(ButtonLabel::withText(time));
        button.setValueText(time);
        EXPECT_EQ(told->text(QAccessible::Name), "Sleep timer") << time;
        EXPECT_EQ(told->text(QAccessible::Value), time);
    }
}

// Every button with an on/off state reads as a check box with that state, whatever the
// control; the others as push buttons.
TEST(StyledButton, AnOnOffButtonReadsAsACheckBoxWithItsState)
{
    StyledButton button(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Shuffle"));
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(&button);
    EXPECT_EQ(told->role(), QAccessible::Button);
    button.setCheckable(true);
    for (bool on : { false, true }) {
        button.setChecked(on);
        EXPECT_EQ(told->role(), QAccessible::CheckBox);
        EXPECT_TRUE(told->state().checkable);
        EXPECT_EQ(bool(told->state().checked), on);
    }
    ASSERT_NE(told->actionInterface(), nullptr);
    // The button was left checked by the loop. The toggle action must uncheck it, as a click
    // would.
    told->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(button.isChecked()) << "its toggle action flips it as a click does";
}

TEST(SubtleIconButtonStyle, TheLabelsOwnColourWins)
{
    // "app.fill" is a filled square, so the centre pixel is the symbol's colour.
    ButtonLabel red = ButtonLabel::withSymbol("app.fill", 14);
    red.color = QColor(255, 0, 0);
    StyledButton own(std::make_unique<SubtleIconButtonStyle>(), red);
    StyledButton plain(std::make_unique<SubtleIconButtonStyle>(), ButtonLabel::withSymbol("app.fill", 14));
    // The label's own red shows through unchanged. A label without a colour falls back to grey.
    EXPECT_EQ(centreColour(own, false), QColor(255, 0, 0));
    QColor grey = centreColour(plain, false);
    EXPECT_EQ(grey.red(), grey.green()); // textSecondary: white at 0.55 over black
    EXPECT_NEAR(grey.red(), 140, 2);
}

TEST(SubtleIconButtonStyle, WholeSquareTakesClicks)
{
    StyledButton button(std::make_unique<SubtleIconButtonStyle>(), ButtonLabel::withSymbol("power", 10));
    button.resize(button.sizeHint());
    // A 10 px symbol still gets a 24 by 24 button.
    EXPECT_EQ(button.size(), QSize(24, 24));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Clicks on both corners and near a third each count, so the hit area is the full square
    // rather than a rounded shape.
    for (QPoint corner : { QPoint(0, 0), QPoint(23, 23), QPoint(1, 22) })
        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, corner);
    EXPECT_EQ(clicked.count(), 3);
}

TEST(PrimaryButtonStyle, PressedIsSolidAccentAndClicksStayInsideTheButton)
{
    // Transitions are switched off so setDown reaches its pressed look at once, without animation.
    // This global switch is restored below.
    Transition::setEnabled(false);
    // A label of spaces leaves the body's centre pixel showing only the fill.
    StyledButton button(std::make_unique<PrimaryButtonStyle>(), ButtonLabel::withText("    "));
    QColor pressed = centreColour(button, true);
    EXPECT_EQ(pressed.rgb(), Color::brandSage().rgb());
    EXPECT_EQ(button.pressAmount(), 1);
    EXPECT_NE(centreColour(button, false).rgb(), Color::brandSage().rgb()); // the gradient
    Transition::setEnabled(true);

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // A click one pixel in from the corner counts, so the widget's edge is the button's own edge.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 1); // the widget is the button; its shadow lies outside
}

TEST(PrimaryButtonStyle, LinesUpWithGhostButtonsByWhatIsDrawn)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(10, 20, 10, 20);
    layout->setSpacing(8);
    auto* primary = new StyledButton(std::make_unique<PrimaryButtonStyle>(), ButtonLabel::withText("Skip to break"), &row);
    auto* ghost = new StyledButton(std::make_unique<GhostButtonStyle>(), ButtonLabel::withText("Cancel"), &row);
    layout->addWidget(primary);
    layout->addWidget(ghost);
    layout->addStretch(1);
    row.resize(400, 80);
    // Applies the layout's geometry without showing the window.
    layout->activate();

    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // What the user sees: the primary's solid fill and the ghost's faint outline and fill.
    auto drawnRows = [&](int x, int minimumAlpha) {
        // Both stay -1 if no row in that column reaches the alpha threshold.
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y).alpha() >= minimumAlpha) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        return std::pair { top, bottom };
    };
    QRect filled = primary->geometry();
    QRect outlined = ghost->geometry();
    // The threshold is 250 for the primary's solid fill and 1 for the ghost's faint outline.
    auto [filledTop, filledBottom] = drawnRows(filled.center().x(), 250);
    auto [outlinedTop, outlinedBottom] = drawnRows(outlined.center().x(), 1);
    // Sums of top and bottom are twice each shape's vertical centre. Within 1, the two centres lie
    // on one line.
    EXPECT_LE(std::abs((filledTop + filledBottom) - (outlinedTop + outlinedBottom)), 1) << "centred on one line";
    int firstSolid = 0;
    // Scans the primary's centre row from the left for the first nearly opaque pixel. Faint shadow
    // pixels do not stop it.
    while (firstSolid < image.width() && image.pixelColor(firstSolid, filled.center().y()).alpha() < 250)
        ++firstSolid;
    // That pixel must be at x = 10, the layout's left margin, so the shadow takes no layout space.
    EXPECT_EQ(firstSolid, 10) << "flush with the row's edge";
    EXPECT_EQ(outlined.left() - filled.right() - 1, 8) << "the row's spacing between the shapes";

    // The shadow is drawn around the button, below more than above.
    auto* shadow = row.findChild<ShadowUnderlay*>();
    ASSERT_NE(shadow, nullptr);
    QRect reach = shadow->geometry();
    EXPECT_TRUE(reach.contains(filled));
    EXPECT_GT(reach.bottom() - filled.bottom(), filled.top() - reach.top());
    // Shadow ink is present 3 px below the button and gone by 19 px.
    EXPECT_GT(image.pixelColor(filled.center().x(), filled.bottom() + 3).alpha(), 0);
    EXPECT_EQ(image.pixelColor(filled.center().x(), filled.bottom() + 19).alpha(), 0);
}

TEST(ShadowUnderlay, LivesInTheScrolledContentFollowsItsCardAndGoesWithIt)
{
    QScrollArea scroll;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(30, 30, 30, 30);
    auto* strip = new QWidget; // a row no taller than its card: it would clip a shadow inside it
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget(strip);
    card->setFixedSize(120, 60);
    row->addWidget(card);
    // The shadow is created while the card is still outside the content. It must find its place
    // once the card is put in.
    QPointer<ShadowUnderlay> shadow = new ShadowUnderlay(card, Elevation::resting(), [](const QSizeF& size) {
        QPainterPath path;
        path.addRect(QRectF(QPointF(), size));
        return path;
    });
    column->addWidget(strip); // put into the content and the scroll area only afterwards
    scroll.setWidget(content);
    scroll.resize(300, 300);
    scroll.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(shadow->parentWidget(), content);
    // The shadow covers the card's rectangle in content coordinates, grown by the resting
    // elevation's reach.
    QRect expected = QRect(card->mapTo(content, QPoint()), card->size()).marginsAdded(ShadowUnderlay::reach(Elevation::resting()));
    EXPECT_EQ(shadow->geometry(), expected);
    EXPECT_TRUE(shadow->isVisible());
    card->hide();
    EXPECT_FALSE(shadow->isVisible());
    delete card;
    // The shadow goes through deferred deletion once its card is gone. Delivering the posted
    // deletes lets the QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shadow.isNull());
}

TEST(ShadowUnderlay, DrawsItsStylesShadowOutsideTheWidget)
{
    auto outline = [](const QSizeF& size) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(), size), 12, 12);
        return path;
    };
    struct Case {
        const char* name;
        ShadowStyle style;
    };
    for (const Case& c : { Case { "black", Elevation::hero() }, Case { "coloured", ShadowStyle { QColor(40, 160, 120, 90), 6, 2 } } }) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(240, 200);
        auto* card = new QWidget(&window);
        card->setGeometry(60, 50, 110, 70);
        auto* shadow = new ShadowUnderlay(card, c.style, outline);
        window.show();
        QCoreApplication::processEvents();

        // What the shadow looks like on a light surface, drawn by the underlay and directly.
        QImage drawn(shadow->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        static_cast<QWidget*>(shadow)->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage expected(shadow->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            // The reference is the shadow drawn on a clear layer, with the card's own shape then
            // cleared out so nothing shows under the card, and the result laid over white like the
            // underlay's render.
            QImage layer(shadow->size(), QImage::Format_ARGB32_Premultiplied);
            layer.fill(Qt::transparent);
            QPainter painter(&layer);
            painter.setRenderHint(QPainter::Antialiasing);
            // The card's outline is moved into the shadow's own coordinates, where its reach puts
            // the card away from the origin.
            const QPainterPath shape = outline(card->size()).translated(shadow->mapFrom(&window, card->pos()));
            Blur::drawShadow(painter, shape, c.style, Blur::Keep::nothing);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillPath(shape, Qt::transparent);
            painter.end();
            QPainter(&expected).drawImage(0, 0, layer);
        }
        EXPECT_EQ(drawn, expected);
        // The card's bottom is at 120 and its centre at x = 115. This point lies 6 px below the
        // bottom, where some shadow must darken the white.
        const QPoint belowCard = shadow->mapFrom(&window, QPoint(115, 126));
        EXPECT_LT(drawn.pixelColor(belowCard).lightness(), 255) << "a shadow under the card";
    }
}

TEST(ShadowUnderlay, LiftsToTheRaisedShadowAndBack)
{
    auto outline = [](const QSizeF& size) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(), size), 12, 12);
        return path;
    };
    // What an underlay shows of one style alone, on a window of its own.
    auto drawn = [&](const ShadowStyle& style, const std::function<void(ShadowUnderlay&)>& lift) {
        // A new window for each drawing, so nothing from an earlier style carries over.
        QWidget window;
        window.resize(200, 160);
        auto* card = new QWidget(&window);
        card->setGeometry(50, 40, 100, 60);
        auto* shadow = new ShadowUnderlay(card, style, outline);
        window.show();
        QCoreApplication::processEvents();
        lift(*shadow);
        QCoreApplication::processEvents();
        QImage image(shadow->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        static_cast<QWidget*>(shadow)->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // Under the card's bottom edge, where the two elevations differ most.
        QList<QColor> below;
        // The card ends at y = 100, so the samples lie 4, 10 and 18 px below it along the centre
        // column x = 100.
        for (int y : { 104, 110, 118 })
            below.append(image.pixelColor(shadow->mapFrom(&window, QPoint(100, y))));
        return below;
    };
    const QList<QColor> resting = drawn(Elevation::resting(), [](ShadowUnderlay&) {});
    const QList<QColor> raised = drawn(Elevation::hover(), [](ShadowUnderlay&) {});
    // The two elevations must draw differently, otherwise the cases below could not tell resting
    // from lifted.
    ASSERT_NE(resting, raised);

    struct Case {
        const char* name;
        qreal amount;
        const QList<QColor>& expected;
    };
    for (const Case& c : { Case { "resting", 0, resting }, Case { "lifted", 1, raised } }) {
        SCOPED_TRACE(c.name);
        // Lifted after it was first drawn resting, and back, as a hover does.
        EXPECT_EQ(drawn(Elevation::resting(),
                      [&](ShadowUnderlay& shadow) {
                          shadow.setRaisedStyle(Elevation::hover());
                          shadow.setRaised(1);
                          QCoreApplication::processEvents();
                          // After being drawn fully raised, setting the amount to 0 or 1 must
                          // match a shadow drawn at that elevation from the start.
                          shadow.setRaised(c.amount);
                      }),
            c.expected);
    }
}

TEST(AppBackdrop, DrawsWhatItsPaintDrawsAboveAndBelowTheGlow)
{
    for (int height : { 200, 700 }) {
        SCOPED_TRACE(height);
        AppBackdrop backdrop;
        backdrop.resize(240, height);
        // The reference comes from the static paint, so the widget must draw exactly that.
        QImage expected(backdrop.size(), QImage::Format_RGB32);
        {
            QPainter painter(&expected);
            AppBackdrop::paint(painter, QRectF(QPointF(), QSizeF(backdrop.size())));
        }
        // A whole paint, then one of a few rectangles across the glow's lower edge.
        QImage image(backdrop.size(), QImage::Format_RGB32);
        // Red shows wherever the widget fails to paint.
        image.fill(Qt::red);
        backdrop.render(&image);
        EXPECT_EQ(image, expected);
        image.fill(Qt::red);
        // The first rectangle straddles the glow's lower edge. The second is a full-height strip.
        QRegion parts = QRegion(10, int(AppBackdrop::glowHeight) - 20, 50, 60) + QRegion(100, 0, 30, height);
        // The region is rendered at its own bounding rect's top-left, so its pixels land at their
        // widget coordinates.
        backdrop.render(&image, parts.boundingRect().topLeft(), parts);
        for (const QRect& part : parts)
            for (int y = part.top(); y <= std::min(part.bottom(), height - 1); ++y)
                for (int x = part.left(); x <= part.right(); ++x)
                    ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
}

TEST(GhostButtonStyle, PressedDrawsAtSeventyPercent)
{
    ButtonLabel label = ButtonLabel::withSymbol("app.fill", 14);
    label.color = QColor(255, 255, 255);
    StyledButton button(std::make_unique<GhostButtonStyle>(), label);
    EXPECT_EQ(centreColour(button, false).red(), 255);
    // Pressed, white drops to 70 percent: about 178 in the red channel.
    EXPECT_NEAR(centreColour(button, true).red(), 255 * 0.7, 2);
}

} // namespace
} // namespace tw
