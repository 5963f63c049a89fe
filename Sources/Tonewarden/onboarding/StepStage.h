#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tw {

// Holds the step shown and swaps it for another: the new step moves in from the trailing
// edge while fading in, the old one moves out toward the leading edge while fading out,
// whichever way the user went. The old step is deleted when it has left. As tall as the
// taller of the two for the width it is given, so a scroll area around it scrolls what does
// not fit. Main thread only.
class StepStage final : public QWidget {
    Q_OBJECT
public:
    explicit StepStage(QWidget* parent = nullptr);

    // Takes ownership of `view` and shows it in place of the current one.
    void present(QWidget* view);
    QWidget* current() const { return current_; }
    // The step still on its way out, while the swap runs.
    QWidget* leaving() const { return leaving_; }
    bool isSwapping() const { return swap_.state() == QAbstractAnimation::Running; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void finishSwap();
    static int heightOf(const QWidget* view, int width);

    QPointer<QWidget> current_;
    QPointer<QWidget> leaving_;
    QVariantAnimation swap_;
    // 0 the swap has just begun ... 1 the new step is in place.
    qreal progress_ = 1;
};

} // namespace tw
