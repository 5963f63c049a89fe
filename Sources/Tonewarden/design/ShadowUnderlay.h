#pragma once

#include "Tonewarden/design/DesignSystem.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tw {

// The drop shadow of a widget, drawn outside it: a sibling stacked just under the widget that
// follows its geometry, visibility and parent. The widget's own rectangle stays its visible
// shape, so layouts line it up with its neighbours by what the user sees. The shadow is
// rendered once per size (no blur per frame); a widget that lifts between two elevations
// cross-fades the two renderings. Deleted with the widget. Main thread only.
class ShadowUnderlay final : public QWidget {
    Q_OBJECT
public:
    // `shape` gives the outline that casts the shadow, in the widget's coordinates, for a size.
    ShadowUnderlay(QWidget* owner, const ShadowStyle& resting, std::function<QPainterPath(const QSizeF&)> shape);

    // The elevation the widget lifts to; `amount` blends from resting (0) to it (1).
    void setRaisedStyle(const ShadowStyle& raised);
    void setRaised(qreal amount);
    qreal raised() const { return raised_; }

    // How far a shadow of this style reaches past the shape on each side.
    static QMargins reach(const ShadowStyle& style);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QImage render(const ShadowStyle& style) const;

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
