#pragma once

#include "Tonewarden/design/DesignSystem.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace tw {

// The drop shadow of a widget, drawn outside it. The underlay lives in the widget's scrolled
// content (or its window when nothing scrolls), so no container between them clips the
// shadow; it is stacked under the widget's branch there and follows the widget's geometry,
// visibility and parents. The widget's own rectangle stays its visible shape, so layouts
// line it up with its neighbours by what the user sees. The shadow is rendered once per size
// and shape (no blur per frame); a widget that lifts between two elevations cross-fades the
// two renderings. Deleted with the widget. Main thread only.
class ShadowUnderlay final : public QWidget {
    Q_OBJECT
public:
    // `shape` gives the outline that casts the shadow, in the widget's coordinates, for a size.
    ShadowUnderlay(QWidget* owner, const ShadowStyle& resting, std::function<QPainterPath(const QSizeF&)> shape);

    // The elevation the widget lifts to; `amount` blends from resting (0) to it (1).
    void setRaisedStyle(const ShadowStyle& raised);
    void setRaised(qreal amount);
    qreal raised() const { return raised_; }

    // The outline changed at the same size (a card's corners squared): render again.
    void reshape();

    // How far a shadow of this style reaches past the shape on each side.
    static QMargins reach(const ShadowStyle& style);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void watchAncestors();
    QWidget* host() const;
    QImage render(const ShadowStyle& style) const;

    std::vector<QPointer<QWidget>> watched_;
    QPointer<QWidget> owner_;
    ShadowStyle resting_;
    ShadowStyle raisedStyle_;
    bool hasRaisedStyle_ = false;
    std::function<QPainterPath(const QSizeF&)> shape_;
    QMargins margins_;
    qreal raised_ = 0;
    QSize renderedFor_;
    QImage restingImage_;
    QImage raisedImage_;
};

} // namespace tw
