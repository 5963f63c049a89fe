/*
 * Builds the main window's widget tree and keeps the sidebar and canvas showing the same section.
 * The constructor nests layouts inside a backdrop: the update banner on top, then a row with the
 * sidebar, a one-point rule and the canvas. Sidebar clicks and open-window requests both go
 * through showSection, which ignores the current section and otherwise updates the sidebar and
 * canvas and then emits sectionChanged. The banner is refreshed at construction and after each
 * latest-version change the shell reports. The sidebar's menu button is offered only while actions
 * are attached.
 */
#include "Tonewarden/mainwindow/MainWindow.h"

#include "Tonewarden/mainwindow/MainCanvas.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/mainwindow/Sidebar.h"
#include "Tonewarden/mainwindow/UpdateBanner.h"
#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/AppBackdrop.h"
#include "Tonewarden/design/ChoiceMenu.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/shell/VersionCheck.h"

#include "Tonewarden/design/StyledButton.h"

#include <QActionEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace tw {

namespace {

// The full-height rule between the sidebar and the canvas.
class VerticalRule final : public QWidget {
public:
    explicit VerticalRule(QWidget* parent)
        : QWidget(parent)
    {
        // Fixed at one point wide so the row's layout never stretches it; its height follows the
        // row.
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Color::hairline());
    }
};

} // namespace

MainWindow::MainWindow(MainWindowContext& context, Section section, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , section_(section)
{
    provideAccessible<MainWindow, WindowAccessible>();
    setMinimumSize(minimumWidth, minimumHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* backdrop = new AppBackdrop(this);
    outer->addWidget(backdrop);

    auto* column = new QVBoxLayout(backdrop);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    banner_ = new UpdateBanner(context_.shell.checkForUpdates, backdrop);
    column->addWidget(banner_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(context_.state, context_.shell.simulatedAudio, backdrop);
    // Set before the canvas is built so both start on the section the window was given.
    sidebar_->setSelection(section_);
    row->addWidget(sidebar_);
    row->addWidget(new VerticalRule(backdrop));
    canvas_ = new MainCanvas(context_, section_, backdrop);
    // Stretch 1: the canvas takes all the width the sidebar and rule leave.
    row->addWidget(canvas_, 1);
    // Stretch 1 gives the row all spare height, so the banner keeps only its own height.
    column->addLayout(row, 1);

    connect(sidebar_, &Sidebar::sectionClicked, this, &MainWindow::setSection);
    connect(sidebar_, &Sidebar::menuRequested, this, &MainWindow::openPrimaryMenu);
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this, &MainWindow::openPrimaryMenu);
    // The hook is optional; without it the banner shows only what was known at construction.
    if (context_.shell.onLatestVersionChanged)
        context_.shell.onLatestVersionChanged(this, [this] { refreshBanner(); });
    refreshBanner();
}

void MainWindow::setSection(Section section)
{
    showSection(section, true);
}

void MainWindow::showSection(Section section, bool animated)
{
    if (section == section_)
        return; // the same section again: nothing to rebuild
    // Stored before anything is notified, so a slot on sectionChanged that calls section() reads
    // the new value.
    section_ = section;
    sidebar_->setSelection(section, animated);
    canvas_->setSection(section);
    emit sectionChanged(section);
}

std::optional<MainWindow::Section> MainWindow::sectionFromRequest(const QVariant& object)
{
    // Anything but a valid string variant is rejected, e.g. QVariant(3) gives nullopt; a string
    // must match a raw value exactly.
    if (!object.isValid() || object.typeId() != QMetaType::QString)
        return std::nullopt;
    return MainWindowSections::fromRawValue(object.toString().toStdString());
}

void MainWindow::openMainWindow(const QVariant& object)
{
    if (auto section = sectionFromRequest(object))
        showSection(*section, false);
}

void MainWindow::openMainWindow(const QString& section)
{
    // A null string becomes an invalid variant, so it is rejected the same way as a missing
    // object.
    openMainWindow(section.isNull() ? QVariant() : QVariant(section));
}

ChoiceMenu* MainWindow::primaryMenu(QWidget* parent)
{
    auto* menu = new ChoiceMenu(parent);
    // The menu is built anew on each call, so it lists the actions attached at that moment.
    menu->addActions(actions());
    return menu;
}

void MainWindow::openPrimaryMenu()
{
    if (actions().isEmpty())
        return;
    // The menu is parented to the window and anchored under the sidebar's menu button.
    primaryMenu(this)->popUpOnceUnder(*sidebar_->menuButton(), 4);
}

void MainWindow::actionEvent(QActionEvent* event)
{
    // Runs after each action is added, changed or removed, so the menu button tracks whether any
    // remain.
    QWidget::actionEvent(event);
    sidebar_->setMenuAvailable(!actions().isEmpty());
}

bool MainWindow::showsUpdateBanner() const
{
    return !banner_->isHidden();
}

void MainWindow::refreshBanner()
{
    // A shell without a latestVersion callback counts as knowing no newer version.
    std::optional<std::string> latest = context_.shell.latestVersion ? context_.shell.latestVersion() : std::nullopt;
    banner_->setLatestVersion(latest);
    // UpdateBanner::shows compares the running version with the latest; when it says no, the
    // banner is hidden and takes no space.
    banner_->setHidden(!UpdateBanner::shows(VersionCheck::appVersion(), latest));
}

} // namespace tw
