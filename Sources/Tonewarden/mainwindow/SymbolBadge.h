#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace tw {

// A square rounded tile with a symbol centred on it, or an image clipped to a smaller rounded
// square in its place: the icon badges of the cards (feature, output, now playing, the
// application card's icon). Main thread only.
class SymbolBadge final : public QWidget {
    Q_OBJECT
public:
    struct Look {
        qreal size; // the tile's side
        qreal corner;
        QColor fill;
        qreal symbolSize;
        QColor symbolColor;
    };

    SymbolBadge(const Look& look, const QString& symbol, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setSymbolColor(const QColor& color);
    // Shows the image (side `imageSize`, corner `imageCorner`) instead of the symbol; nullopt
    // brings the symbol back.
    void setImage(const std::optional<QPixmap>& image, qreal imageSize, qreal imageCorner);
    // Draws the tile only behind the symbol, not behind an image.
    void setTileBehindImage(bool tile) { tileBehindImage_ = tile; }
    QString symbol() const { return symbol_; }
    bool showsImage() const { return image_.has_value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    QString symbol_;
    std::optional<QPixmap> image_;
    qreal imageSize_ = 0;
    qreal imageCorner_ = 0;
    bool tileBehindImage_ = true;
};

} // namespace tw
