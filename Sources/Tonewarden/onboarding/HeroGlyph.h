#pragma once

#include <QString>
#include <QWidget>

namespace tw {

// The large glyph atop a step: a symbol in the brand gradient on a faint gradient disc inside
// a thin accent ring, 100 points square. Main thread only.
class HeroGlyph final : public QWidget {
    Q_OBJECT
public:
    explicit HeroGlyph(const QString& systemName, QWidget* parent = nullptr);

    const QString& systemName() const { return systemName_; }

    static constexpr qreal discDiameter = 80;
    static constexpr qreal ringDiameter = 100;
    static constexpr qreal symbolSize = 36;

    QSize sizeHint() const override { return QSize(int(ringDiameter), int(ringDiameter)); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString systemName_;
};

} // namespace tw
