#pragma once

#include "Tonewarden/design/ResourceBundle.h"
#include "Tonewarden/design/TemplateImage.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace tw {

// The program's name drawn as a logo ("wordmark" artwork) at a given height, its width
// following the artwork's proportions; without the artwork, the text "tonewarden" at
// 0.85 x height, semibold. The artwork is read afresh whenever the wordmark is laid out or
// drawn, so a changed file shows at the next paint. Main thread only.
class Wordmark final : public QWidget {
    Q_OBJECT
public:
    Wordmark(qreal height, QColor color, QWidget* parent = nullptr);
    // Reads the artwork from another bundle (tests).
    Wordmark(qreal height, QColor color, ResourceBundle bundle, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    qreal wordmarkHeight() const { return height_; }
    QColor color() const { return color_; }

    static std::optional<TemplateImage> loadTemplate(const ResourceBundle& bundle);
    // The font of the text shown without the artwork.
    static QFont fallbackFont(qreal height);
    // The width the wordmark takes at `height`, with the artwork or without it.
    static qreal contentWidth(qreal height, const std::optional<TemplateImage>& artwork);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal height_;
    QColor color_;
    ResourceBundle bundle_;
};

} // namespace tw
