/*
 * Builds the left column from top to bottom: a header with the wordmark and a hidden menu button,
 * the list of section rows, and a status footer. AppState changes request a deferred refresh,
 * which recomputes every row badge and shows or hides the footer lines. Clicks only emit signals.
 * The window pushes the shown section back through setSelection, which marks exactly one row as
 * selected.
 */
#include "Tonewarden/mainwindow/Sidebar.h"

#include "Tonewarden/mainwindow/CanvasButtons.h"
#include "Tonewarden/mainwindow/CanvasParts.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/SidebarItem.h"
#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/StatusTag.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/Wordmark.h"
#include "Tonewarden/state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tw {

namespace {

// A type of its own, so that the accessible factory can give this list, and only this list, the
// page-tab-list interface.
class SectionList final : public QWidget {
public:
    using QWidget::QWidget;
};

class SectionListAccessible final : public ControlAccessible {
public:
    explicit SectionListAccessible(SectionList* list)
        : ControlAccessible(list, QAccessible::PageTabList)
    {
    }
};

} // namespace

Sidebar::Sidebar(AppState& state, bool simulatedAudio, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , refresh_(new CoalescedRefresh([this] { refresh(); }, this))
{
    // Registered before sectionList() creates and names the list, so that the list gets this
    // interface.
    provideAccessible<SectionList, SectionListAccessible>();
    setFixedWidth(columnWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    headerLayout->addWidget(new Wordmark(18, Color::textPrimary(), header));
    headerLayout->addStretch(1);
    // Where a Linux user looks for the program's commands (About, the window command): a
    // primary menu at the top of the window.
    menuButton_ = CanvasButtons::icon("line.3.horizontal", 13, Color::textSecondary(), header);
    menuButton_->setToolTip("Main Menu");
    menuButton_->setAccessibleName("Main Menu");
    // Stays hidden until the window calls setMenuAvailable(true).
    menuButton_->hide();
    // The sidebar builds no menu; it only forwards the click.
    connect(menuButton_, &QAbstractButton::clicked, this, &Sidebar::menuRequested);
    headerLayout->addWidget(menuButton_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // A stretch of 1 gives the list all leftover height, which keeps the status footer at the
    // bottom.
    column->addWidget(sectionList(), 1);

    auto* status = new QWidget(this);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    statusLayout->setSpacing(6);
    liveLabel_ = CanvasText::label(QString(), Font::caption1(), Color::textSecondary());
    liveLine_ = CanvasParts::pulseLine(6, liveLabel_, 6, status);
    statusLayout->addWidget(liveLine_);
    duckLine_ = CanvasParts::markedLine(new SymbolView("waveform.badge.minus", 10, Color::brandSage()), 0,
        CanvasText::label(QString("Ducked — call active"), Font::caption1(), Color::textSecondary()), 6, status);
    statusLayout->addWidget(duckLine_);
    // Without simulated audio, simulatedTag_ stays null, and showsSimulatedTag reads exactly that.
    if (simulatedAudio) {
        simulatedTag_ = new StatusTag("Simulated audio", Color::textTertiary(), false, false, status);
        statusLayout->addWidget(simulatedTag_, 0, Qt::AlignLeft);
    }
    column->addWidget(status);

    // These signals request a refresh instead of calling refresh(), so CoalescedRefresh decides
    // when it runs.
    connect(&state_, &AppState::liveBundleIDsChanged, refresh_, &CoalescedRefresh::request);
    connect(&state_, &AppState::isDuckingChanged, refresh_, &CoalescedRefresh::request);
    // Runs at once so badges and footer lines are right from the start, not only after the first
    // deferred refresh.
    refresh();
    // Matches the default in selection_. The rows are not visible yet, so each one jumps to its
    // state without animating.
    setSelection(MainWindowSection::mixer);
}

// The primary sections at the top and the settings section at the bottom, in one list: to
// assistive technology one page tab list of every section, the shown one selected.
QWidget* Sidebar::sectionList()
{
    auto* list = new SectionList(this);
    list->setAccessibleName("Sections");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(int(Spacing::s), 0, int(Spacing::s), int(Spacing::s));
    layout->setSpacing(1);
    // Each row is keyed by its section in items_, so a section listed twice would keep only its
    // last row. A click emits sectionClicked and does not change the selection here.
    auto add = [&](MainWindowSection section) {
        QString title = QString::fromStdString(MainWindowSections::rawValue(section));
        auto* item = new SidebarItem(title, QString::fromStdString(MainWindowSections::symbol(section)),
            Color::brandSage(), list);
        connect(item, &SidebarItem::clicked, this, [this, section] { emit sectionClicked(section); });
        items_[section] = item;
        layout->addWidget(item);
    };
    for (MainWindowSection section : MainWindowSections::primarySections())
        add(section);
    // The stretch between the two groups pushes the footer sections to the bottom of the list.
    layout->addStretch(1);
    for (MainWindowSection section : MainWindowSections::footerSections())
        add(section);
    return list;
}

// Passes every row its state. Rows whose state does not change return early, so only the old and
// the new row animate.
void Sidebar::setSelection(MainWindowSection section, bool animated)
{
    selection_ = section;
    for (auto& [each, item] : items_)
        item->setSelected(each == section, animated);
}

void Sidebar::setMenuAvailable(bool available)
{
    menuButton_->setVisible(available);
}

// Null for a section that has no row.
SidebarItem* Sidebar::item(MainWindowSection section) const
{
    auto found = items_.find(section);
    return found == items_.end() ? nullptr : found->second;
}

// Examples: mixer with 3 live gives 3; mixer with 0 gives no badge; any other section gives no
// badge.
std::optional<int> Sidebar::badge(MainWindowSection section, std::size_t liveCount)
{
    if (section != MainWindowSection::mixer || liveCount == 0)
        return std::nullopt;
    return int(liveCount);
}

QString Sidebar::liveText(std::size_t liveCount)
{
    // Examples: 1 gives "1 source active" and 2 gives "2 sources active". At 0 the line is hidden
    // by refresh.
    return QString::number(liveCount) + " source" + (liveCount == 1 ? "" : "s") + " active";
}

bool Sidebar::showsLiveLine() const
{
    // isHidden rather than isVisible, so the answer does not depend on whether the window is on
    // screen.
    return !liveLine_->isHidden();
}

bool Sidebar::showsDuckLine() const
{
    return !duckLine_->isHidden();
}

QString Sidebar::liveLineText() const
{
    return liveLabel_->text();
}

// Reads the live count once and uses it for the badges, the footer text and the line's visibility.
void Sidebar::refresh()
{
    std::size_t live = state_.liveBundleIDs().size();
    for (auto& [section, item] : items_)
        item->setBadge(badge(section, live));
    liveLabel_->setText(liveText(live));
    liveLine_->setHidden(live == 0);
    duckLine_->setHidden(!state_.isDucking());
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A translucent black fill over whatever lies behind, which darkens the column.
    painter.fillRect(rect(), Color::black(0.18));
}

} // namespace tw
