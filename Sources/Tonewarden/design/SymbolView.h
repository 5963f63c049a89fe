#pragma once

#include <QColor>
#include <QWidget>

namespace tw {

// A symbol image at a point size in a colour, as a widget of pointSize x pointSize.
// Main thread only.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, qreal pointSize, const QColor& color, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setColor(const QColor& color);
    const QString& name() const { return name_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal pointSize_;
    QColor color_;
};

} // namespace tw
