#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace tw {
class TextLabel;
struct ShellEnvironment;
}

namespace tw::test {

// A plain main window with the sections listed, for the shell's tests: it has the main
// window's title, sizes and section selection, and nothing else. Main thread only.
class StandInMainWindow final : public QWidget {
    Q_OBJECT

public:
    static const QStringList& sections();

    StandInMainWindow(ShellEnvironment& environment, const QString& initialSection, QWidget* parent = nullptr);

    const QString& section() const { return section_; }
    // Selects the section with this raw value; anything else changes nothing.
    void selectSection(const QString& rawValue);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString section_;
    TextLabel* title_;
};

} // namespace tw::test
