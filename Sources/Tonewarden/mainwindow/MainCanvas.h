#pragma once

#include "Tonewarden/mainwindow/MainWindowSection.h"

#include <QWidget>

namespace tw {

struct MainWindowContext;

// Shows the canvas of one section. Every switch builds the chosen canvas afresh and discards
// the previous one with all of its view state, so coming back to a section starts it anew.
// Main thread only.
class MainCanvas final : public QWidget {
    Q_OBJECT
public:
    MainCanvas(MainWindowContext& context, MainWindowSection section, QWidget* parent = nullptr);

    void setSection(MainWindowSection section);
    MainWindowSection section() const { return section_; }
    QWidget* canvas() const { return canvas_; }

    // A new canvas for the section.
    static QWidget* build(MainWindowSection section, MainWindowContext& context, QWidget* parent);

private:
    MainWindowContext& context_;
    MainWindowSection section_;
    QWidget* canvas_ = nullptr;
};

} // namespace tw
