/*
 * Draws the program's name as a tinted template image loaded from a resource bundle, or as
 * semibold text when the image is missing. contentWidth gives the drawn width for a height, taken
 * from the image's aspect ratio or the text's advance. sizeHint and paintEvent each load the image
 * again and use that width.
 */
#include "Tonewarden/design/Wordmark.h"

#include "Tonewarden/design/DesignSystem.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tw {

namespace {

const QString fallbackText = QStringLiteral("tonewarden");

} // namespace

Wordmark::Wordmark(qreal height, QColor color, QWidget* parent)
    : Wordmark(height, std::move(color), ResourceBundle::main(), parent)
{
}

Wordmark::Wordmark(qreal height, QColor color, ResourceBundle bundle, QWidget* parent)
    : QWidget(parent)
    , height_(height)
    , color_(std::move(color))
    , bundle_(std::move(bundle))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accessible name is the fallback text, whether the artwork or the text is drawn.
    setAccessibleName(fallbackText);
}

void Wordmark::setColor(const QColor& color)
{
    color_ = color;
    update();
}

std::optional<TemplateImage> Wordmark::loadTemplate(const ResourceBundle& bundle)
{
    return TemplateImage::load(bundle, QStringLiteral("wordmark"));
}

QFont Wordmark::fallbackFont(qreal height)
{
    return Font::system(height * 0.85, Font::Weight::semibold);
}

qreal Wordmark::contentWidth(qreal height, const std::optional<TemplateImage>& artwork)
{
    if (artwork) {
        QSizeF natural = artwork->naturalSize();
        // The width keeps the artwork's aspect ratio. A 200 × 50 image at height 20 is 80 wide;
        // artwork with zero height gives width 0.
        return natural.height() > 0 ? natural.width() / natural.height() * height : 0;
    }
    return QFontMetricsF(fallbackFont(height)).horizontalAdvance(fallbackText);
}

QSize Wordmark::sizeHint() const
{
    // Both sides are rounded up, so the widget is never narrower or shorter than what it draws.
    return QSize(int(std::ceil(contentWidth(height_, loadTemplate(bundle_)))), int(std::ceil(height_)));
}

void Wordmark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    std::optional<TemplateImage> artwork = loadTemplate(bundle_);
    qreal width = contentWidth(height_, artwork);
    QRectF frame(0, 0, width, height_);
    // Centred in the widget, which may have been given more room than its size hint.
    frame.moveCenter(QRectF(rect()).center());
    if (artwork) {
        // The artwork is tinted with color_; the text path below uses it as the pen.
        artwork->paintFitted(painter, frame, color_);
        return;
    }
    painter.setFont(fallbackFont(height_));
    painter.setPen(color_);
    painter.drawText(frame, Qt::AlignCenter, fallbackText);
}

} // namespace tw
