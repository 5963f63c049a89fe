/*
 * Paints an application icon clipped to a rounded square, or a filled placeholder with the
 * "app.fill" symbol when no image is held. setIcon decodes again only when the reference changes
 * or an earlier decode came back empty. Both setters repaint only on a real change.
 */
#include "Tonewarden/mainwindow/AppIconTile.h"

#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/design/Symbol.h"

#include <QPainter>
#include <QPainterPath>

namespace tw {

AppIconTile::AppIconTile(int size, qreal corner, Placeholder placeholder, QWidget* parent)
    : QWidget(parent), size_(size), corner_(corner), placeholder_(std::move(placeholder))
{
    setFixedSize(size, size);
}

void AppIconTile::setIcon(const std::optional<IconRef>& icon)
{
    // The call returns when the reference is the same and either an image is held or there is no
    // reference. The same reference with a null image tries the decode again.
    if (icon == ref_ && (!image_.isNull() || !icon))
        return;
    ref_ = icon;
    // The pixmap is always decoded at a pixel ratio of 2.0, whatever the screen.
    image_ = AppIcon::pixmap(icon, size_, 2.0);
    update();
}

void AppIconTile::setIconOpacity(qreal opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

void AppIconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, size_, size_);
    QPainterPath shape;
    shape.addRoundedRect(box, corner_, corner_);
    if (!image_.isNull()) {
        painter.setOpacity(opacity_);
        painter.setClipPath(shape);
        painter.drawPixmap(box, image_, QRectF(image_.rect()));
        return;
    }
    // With dimsWithIcon off, the placeholder keeps full opacity while the icon's opacity changes.
    if (placeholder_.dimsWithIcon)
        painter.setOpacity(opacity_);
    painter.fillPath(shape, placeholder_.fill);
    // For example, a 38 tile with symbolSize 0 draws a 19 symbol.
    const qreal symbolSize = placeholder_.symbolSize > 0 ? placeholder_.symbolSize : size_ / 2.0;
    Symbol::paintCentered(painter, box.center(), symbolSize, "app.fill", placeholder_.symbol);
}

} // namespace tw
