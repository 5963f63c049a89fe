/*
 * Builds a two-pane window: a 220-pixel sidebar with the wordmark, one label per section and, for
 * simulated audio, a status tag; and a canvas whose title label shows the selected section. The
 * constructor applies the initial section, then follows openMainWindow notifications.
 * selectSection() ignores names that are not in the list, and paintEvent() paints the backgrounds
 * and the divider line behind the sidebar.
 */
#include "Support/windows/StandInMainWindow.h"

#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/shell/ShellEnvironment.h"
#include "Tonewarden/shell/ShellNotifications.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/TextLabel.h"
#include "Tonewarden/design/Wordmark.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tw::test {

const QStringList& StandInMainWindow::sections()
{
    // This order is the sidebar's top-to-bottom order, and the first entry is the section shown
    // before any selection.
    static const QStringList raw { "Mixer", "Profiles", "Activity", "Auto-Duck", "Focus", "Settings" };
    return raw;
}

StandInMainWindow::StandInMainWindow(ShellEnvironment& environment, const QString& initialSection, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , section_(sections().front())
{
    setWindowTitle("tonewarden");
    setMinimumSize(1040, 660);
    resize(1120, 720);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* sidebar = new QWidget(this);
    // This 220 must match the width painted in paintEvent(), or the card background and the
    // hairline no longer line up with the sidebar.
    sidebar->setFixedWidth(220);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(int(Spacing::l), int(Spacing::xl), int(Spacing::l), int(Spacing::l));
    sidebarLayout->setSpacing(int(Spacing::s));
    sidebarLayout->addWidget(new Wordmark(20, Color::textPrimary(), sidebar));
    sidebarLayout->addSpacing(int(Spacing::l));
    for (const QString& name : sections())
        sidebarLayout->addWidget(new TextLabel(name, Font::bodyText(), Color::textSecondary(), sidebar));
    sidebarLayout->addStretch(1);
    if (environment.simulatedAudio)
        sidebarLayout->addWidget(new StatusTag("Simulated audio", Color::textTertiary(), false, false, sidebar), 0,
            Qt::AlignLeft);
    layout->addWidget(sidebar);

    auto* canvas = new QWidget(this);
    auto* canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(int(Spacing::xxl), int(Spacing::xl), int(Spacing::xxl), int(Spacing::xl));
    title_ = new TextLabel(section_, Font::displayL(), Color::textPrimary(), canvas);
    canvasLayout->addWidget(title_);
    canvasLayout->addStretch(1);
    layout->addWidget(canvas, 1);

    // Runs after title_ exists, since selectSection() writes to it.
    selectSection(initialSection);
    connect(&environment.notifications, &ShellNotifications::openMainWindow, this, &StandInMainWindow::selectSection);
}

void StandInMainWindow::selectSection(const QString& rawValue)
{
    if (!sections().contains(rawValue))
        return;
    section_ = rawValue;
    title_->setFullText(section_);
}

void StandInMainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::canvasBG());
    painter.fillRect(QRect(0, 0, 220, height()), Color::cardBG());
    painter.fillRect(QRect(220, 0, 1, height()), Color::hairline());
}

} // namespace tw::test
