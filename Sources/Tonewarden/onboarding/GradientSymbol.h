#pragma once

#include <QString>
#include <QWidget>

namespace tw {

// A symbol image filled with the brand gradient (corner to corner of the symbol's own box)
// instead of a flat colour, as a widget of pointSize x pointSize. Main thread only.
class GradientSymbol final : public QWidget {
    Q_OBJECT
public:
    GradientSymbol(const QString& name, qreal pointSize, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    qreal pointSize() const { return pointSize_; }

    // Draws a symbol in the brand gradient into `bounds` (fitted, centred).
    static void paint(QPainter& painter, const QRectF& bounds, const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal pointSize_;
};

} // namespace tw
