#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tw {

// The head of a settings canvas: the section header and under it an explanation of at most
// 540 points' width. Main thread only.
class SettingsCanvasHeader final : public QWidget {
    Q_OBJECT

public:
    SettingsCanvasHeader(const QString& caps, const QString& title, const QString& explanation, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* body_;
};

} // namespace tw
