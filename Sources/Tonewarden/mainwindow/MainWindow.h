#pragma once

#include "Tonewarden/mainwindow/MainWindowSection.h"

#include <QVariant>
#include <QWidget>

#include <optional>


namespace tw {

struct MainWindowContext;
class ChoiceMenu;
class MainCanvas;
class Sidebar;
class UpdateBanner;

// The content of the main window: the backdrop, the update banner across the top while a
// newer version is known, and below it the sidebar, a 1-point rule and the selected section's
// canvas. It owns the one piece of window state, the selected section, which starts at the
// section it is built with and changes on a sidebar click or an open-window request naming a
// section. The commands the application attaches to the window (QWidget::addAction: "About
// tonewarden", "tonewarden Window") are offered in a primary menu behind a button at the top
// of the sidebar, also opened with F10. Main thread only.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    using Section = MainWindowSection;

    static constexpr int minimumWidth = 1040;
    static constexpr int minimumHeight = 660;

    MainWindow(MainWindowContext& context, Section section = Section::mixer, QWidget* parent = nullptr);

    Section section() const { return section_; }
    // What a sidebar click does: the sidebar springs to the new row.
    void setSection(Section section);

    // The receiver of the open-window request ("app.tonewarden.openMainWindow"): an object
    // that is a string naming a section selects that section, without motion (the window is
    // just being brought up); anything else changes nothing.
    void openMainWindow(const QVariant& object);
    // The same for the shell's notification, whose object is a string: a null string is no
    // object.
    void openMainWindow(const QString& section);
    static std::optional<Section> sectionFromRequest(const QVariant& object);

    Sidebar* sidebar() const { return sidebar_; }
    MainCanvas* canvas() const { return canvas_; }
    UpdateBanner* updateBanner() const { return banner_; }
    bool showsUpdateBanner() const;
    // The primary menu as it would open now: the window's commands, in the order attached.
    ChoiceMenu* primaryMenu(QWidget* parent);
    void openPrimaryMenu();

signals:
    void sectionChanged(MainWindowSection section);

protected:
    void actionEvent(QActionEvent* event) override;

private:
    void showSection(Section section, bool animated);
    void refreshBanner();

    MainWindowContext& context_;
    Section section_;
    UpdateBanner* banner_;
    Sidebar* sidebar_;
    MainCanvas* canvas_;
};

} // namespace tw
