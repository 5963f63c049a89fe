#pragma once

#include "Tonewarden/design/TemplateImage.h"

#include <QIconEngine>
#include <QPalette>

namespace tw {

// What lies behind every icon made from a template image. The shape is drawn when a pixmap is
// asked for, in the colour the tint gives for the icon's mode at that moment, so an icon can
// follow a palette that changes after it was made. It is sized like an icon of pixmaps of the
// image: at its own size, centred on whole pixels in a larger request and scaled down to fit a
// smaller one, sharp at the device pixel ratio it is drawn for.
//
// It can carry the name of an installed icon of the same shape. Whoever shows icons by name (a
// status area, a menu the desktop draws from our description) loads that one and colours it as
// its own surface; the drawn pixels are for everyone else. Main thread only.
class TemplateIconEngine final : public QIconEngine {
public:
    TemplateIconEngine(TemplateImage image, TemplateImage::Tint tint, QString themeName = {});

    // The colour text takes in `palette` where an icon in `mode` sits: the text colour, the
    // highlighted text colour on a selected item, the disabled text colour on a disabled one.
    static QColor paletteColor(const QPalette& palette, QIcon::Mode mode);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    // Where the image goes in a request of `pixels` device pixels at `scale`.
    QRect box(const QSize& pixels, qreal scale) const;

    TemplateImage image_;
    TemplateImage::Tint tint_;
    QString themeName_;
};

} // namespace tw
