#pragma once

#include <QString>
#include <QWidget>

namespace tw {

// A small capsule naming a feature: a symbol in the brand gradient and a caption, on the
// translucent material with a faint outline; as wide as its content. The text is shown
// verbatim. Main thread only.
class FeaturePill final : public QWidget {
    Q_OBJECT
public:
    FeaturePill(const QString& icon, const QString& text, QWidget* parent = nullptr);

    const QString& icon() const { return icon_; }
    const QString& text() const { return text_; }

    static constexpr qreal paddingX = 12;
    static constexpr qreal paddingY = 7;
    static constexpr qreal spacing = 6;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF contentSize() const;

    QString icon_;
    QString text_;
};

} // namespace tw
