#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace tw {

// A glyph: a symbol centred on a filled rounded square, optionally outlined. Main thread only.
class SymbolTile final : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QColor fill;
        QString symbol;
        qreal symbolSize = 14;
        QColor symbolColor;
        std::optional<QColor> outline; // 1-point outline inside the edge
    };

    SymbolTile(qreal size, qreal corner, Look look, QWidget* parent = nullptr);

    void setLook(Look look);
    const Look& look() const { return look_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    qreal corner_;
    Look look_;
};

} // namespace tw
