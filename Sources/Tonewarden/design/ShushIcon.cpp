#include "Tonewarden/design/ShushIcon.h"

#include "Tonewarden/design/ResourceBundle.h"
#include "Tonewarden/design/Symbol.h"

#include <QPainter>

#include <cmath>

namespace tw {

ShushIcon::ShushIcon(qreal size, QColor color, QWidget* parent)
    : QWidget(parent)
    , size_(size)
    , color_(std::move(color))
{
    int side = int(std::ceil(size_));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Whisper Mode"));
}

void ShushIcon::setColor(const QColor& color)
{
    color_ = color;
    update();
}

std::optional<TemplateImage> ShushIcon::loadTemplate(const ResourceBundle& bundle)
{
    return TemplateImage::load(bundle, QStringLiteral("shush"));
}

const std::optional<TemplateImage>& ShushIcon::templateImage()
{
    static const std::optional<TemplateImage> glyph = loadTemplate(ResourceBundle::main());
    return glyph;
}

std::optional<TemplateImage> ShushIcon::menuImage(qreal pointSize)
{
    const std::optional<TemplateImage>& glyph = templateImage();
    if (!glyph)
        return std::nullopt;
    return glyph->withSize(QSizeF(pointSize, pointSize));
}

void ShushIcon::paint(QPainter& painter, const QRectF& frame, const QColor& color,
    const std::optional<TemplateImage>& glyph)
{
    if (glyph) {
        glyph->paintFitted(painter, frame, color);
        return;
    }
    Symbol::paintCentered(painter, frame.center(), std::min(frame.width(), frame.height()) * 0.9,
        QStringLiteral("mouth"), color);
}

QSize ShushIcon::sizeHint() const
{
    return size();
}

void ShushIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF frame(0, 0, size_, size_);
    frame.moveCenter(QRectF(rect()).center());
    paint(painter, frame, color_, templateImage());
}

} // namespace tw
