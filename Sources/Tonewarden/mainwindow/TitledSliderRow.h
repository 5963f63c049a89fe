#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace tw {

class LevelSlider;

// A setting as a slider: its label on the left, its value as text on the right, a slider over
// 0...1 under them and an optional caption below. The row owns no value: the caller maps the
// model to the slider's position and back. Main thread only.
class TitledSliderRow final : public QWidget {
    Q_OBJECT

public:
    TitledSliderRow(const QString& label, const QString& caption = {}, QWidget* parent = nullptr);

    // Shows a value: the slider's position (not clamped; the slider draws what fits) and its
    // text. Never reports an edit.
    void showValue(double position, const QString& display);

    QString labelText() const;
    QString displayText() const;
    QString captionText() const;
    LevelSlider* slider() const { return slider_; }

signals:
    // The user moved the slider to this position (0...1).
    void edited(double position);

private:
    QLabel* label_;
    QLabel* display_;
    QLabel* caption_ = nullptr;
    LevelSlider* slider_;
};

} // namespace tw
