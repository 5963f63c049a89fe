/*
 * Shows the Activity page: four ring tiles with counts from AppState, an empty state when there
 * are no apps, and a list with one row per app marked live or idle. The four connected AppState
 * signals request a refresh through refresh_, whose refresh rewrites the tiles, grows or shrinks
 * the pool of row widgets to match the app count, and updates each row in place. layoutTiles
 * reflows the tiles into as many columns as the width allows and runs again on every resize.
 * showsEmptyState, rows and rowShowsIcon read back what is shown.
 */
#include "Tonewarden/mainwindow/ActivityCanvas.h"

#include "Tonewarden/design/AppIcon.h"
#include "Tonewarden/engine/AudioAppDetector.h"
#include "Tonewarden/mainwindow/CanvasParts.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CoalescedRefresh.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LivePulse.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/Surface.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/state/AppState.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

namespace {
// The smallest width a tile gets; layoutTiles derives the column count from it and the spacing
// below.
constexpr int minimumTileWidth = 220;
constexpr int columnSpacing = 8;
} // namespace

ActivityCanvas::ActivityCanvas(MainWindowContext& context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , refresh_(new CoalescedRefresh([this] { refresh(); }, this))
{
    // The returned layout's parent widget is the content that every later child belongs to.
    QVBoxLayout* column = CanvasText::scrollingColumn(this, Spacing::xl,
        QMargins(int(Spacing::xl), int(Spacing::xl), int(Spacing::xl), int(Spacing::xxl)));
    QWidget* content = column->parentWidget();

    column->addWidget(CanvasParts::header("Activity", "What's been making noise", content));

    auto* gridBox = new QWidget(content);
    grid_ = new QGridLayout(gridBox);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(columnSpacing);
    grid_->setVerticalSpacing(int(Spacing::m));
    // The tiles are made once from zero counts, and refresh only replaces their content, so their
    // number and order must match what tiles() returns.
    for (const RingStatTile::Content& content : tiles(0, 0, 0, 0))
        tiles_.push_back(new RingStatTile(content, gridBox));
    column->addWidget(gridBox);

    emptyState_ = CanvasParts::emptyState("waveform.path", "No activity yet.",
        "Start an audio app and it'll show up here in real time.", std::nullopt, content);
    column->addWidget(emptyState_);

    auto* list = new Surface(Surface::Variant::plain, Spacing::l, Corner::card, content);
    auto* listContent = new QWidget;
    auto* listColumn = new QVBoxLayout(listContent);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(int(Spacing::s));
    auto* listHeader = new QHBoxLayout;
    listHeader->addWidget(CanvasText::label(QString("Currently tracked"), Font::cardTitle(), Color::textPrimary(), listContent));
    listHeader->addStretch(1);
    listHeader->addWidget(CanvasText::label(QString("Live snapshot"), Font::caption1(), Color::textTertiary(), listContent));
    listColumn->addLayout(listHeader);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(int(Spacing::s));
    listColumn->addLayout(rowsLayout_);
    list->setContent(listContent);
    list_ = list;
    column->addWidget(list_);
    column->addStretch(1);

    AppState& state = context_.state;
    // All four signals go to refresh_ instead of calling refresh directly.
    for (auto signal : { &AppState::appsChanged, &AppState::liveBundleIDsChanged, &AppState::profilesChanged,
             &AppState::duckRuleChanged })
        connect(&state, signal, refresh_, &CoalescedRefresh::request);
    // The tiles need a place in the grid before the first resize event arrives.
    layoutTiles();
    refresh();
}

std::vector<RingStatTile::Content> ActivityCanvas::tiles(std::size_t live, std::size_t apps, std::size_t profiles,
    std::size_t triggers)
{
    // Kept at 1 or more, so the trigger ratio never divides by zero.
    double meetingApps = double(std::max<std::size_t>(DuckRule::defaultMeetingApps().size(), 1));
    // Rings are fractions: 3 live of 4 apps gives 0.75, apps fill 1/8 each up to 1 at 8, profiles
    // reach 1 at 5, and triggers are divided by the meeting-app count without a cap, so 3 over 2
    // gives 1.5.
    return {
        { "Live now", QString::number(live), apps == 0 ? 0.0 : double(live) / double(std::max<std::size_t>(apps, 1)),
            Color::brandCoral(), "dot.radiowaves.right" },
        { "Apps connected", QString::number(apps), std::min(double(apps) * 0.125, 1.0), Color::brandSage(),
            "rectangle.connected.to.line.below" },
        { "Profiles", QString::number(profiles), std::min(double(profiles) / 5.0, 1.0), Color::brandMint(),
            "rectangle.stack" },
        { "Auto-Duck triggers", QString::number(triggers), double(triggers) / meetingApps, Color::brandAmber(),
            "waveform.badge.minus" },
    };
}

void ActivityCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

void ActivityCanvas::layoutTiles()
{
    // For example, 920 px available gives (920 + 8) / 228 = 4 columns, while 460 gives 2; the
    // count is then limited to the number of tiles.
    int available = std::max(0, width() - 2 * int(Spacing::xl));
    int columns = std::max(1, (available + columnSpacing) / (minimumTileWidth + columnSpacing));
    columns = std::min<int>(columns, int(tiles_.size()));
    // An unchanged column count leaves the grid alone, so most resizes skip the reflow.
    if (columns == columns_)
        return;
    columns_ = columns;
    for (RingStatTile* tile : tiles_)
        grid_->removeWidget(tile);
    // Every old column's stretch is reset, because columnCount can stay larger than the new column
    // count.
    for (int column = 0; column < grid_->columnCount(); ++column)
        grid_->setColumnStretch(column, 0);
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        grid_->addWidget(tiles_[i], int(i) / columns, int(i) % columns);
    for (int column = 0; column < columns; ++column)
        grid_->setColumnStretch(column, 1);
    // Settle the new rows now, so the tiles never show the heights of the old arrangement.
    grid_->activate();
    // This is the content column that holds gridBox; activating it too updates the heights around
    // the grid.
    if (QLayout* outer = grid_->parentWidget()->parentWidget()->layout())
        outer->activate();
}

ActivityCanvas::Row ActivityCanvas::makeRow()
{
    Row row;
    row.widget = new QWidget(list_);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    row.icon = new QLabel(row.widget);
    row.icon->setFixedSize(22, 22);
    layout->addWidget(row.icon);
    row.name = CanvasText::label(QString(), Font::bodyText(), Color::textPrimary(), row.widget);
    layout->addWidget(row.name);
    layout->addStretch(1);
    row.live = CanvasParts::pulseLine(5, CanvasText::label(QString("live"), Font::caption1(), Color::brandCoral()), 4,
        row.widget);
    layout->addWidget(row.live);
    // Both the live and idle labels are built; refresh shows exactly one of them.
    row.idle = CanvasText::label(QString("idle"), Font::caption1(), Color::textTertiary(), row.widget);
    layout->addWidget(row.idle);
    return row;
}

void ActivityCanvas::refresh()
{
    const AppState& state = context_.state;
    const std::vector<AudioApp>& apps = state.apps();
    std::vector<RingStatTile::Content> contents = tiles(state.liveBundleIDs().size(), apps.size(), state.profiles().size(),
        state.duckRule().triggerBundleIDs.size());
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setContent(contents[i]);

    emptyState_->setVisible(apps.empty());
    list_->setVisible(!apps.empty());
    // Rows form a pool matched to the app count: missing rows are appended, surplus rows are
    // deleted from the end, and the rest are reused in order.
    while (rows_.size() < apps.size()) {
        rows_.push_back(makeRow());
        rowsLayout_->addWidget(rows_.back().widget);
    }
    while (rows_.size() > apps.size()) {
        // Deleting the widget also removes it from rowsLayout_ and deletes its child labels.
        delete rows_.back().widget;
        rows_.pop_back();
    }
    // rowIDs_ matches rows_ index by index and is what rowShowsIcon searches.
    rowIDs_.clear();
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const AudioApp& app = apps[i];
        Row& row = rows_[i];
        rowIDs_.push_back(app.bundleID);
        std::optional<IconRef> ref = AudioAppDetector::icon(context_.workspace, app.bundleID);
        // The pixmap is rebuilt only when the icon reference changes, or when there is no
        // reference while the icon still shows, so that case is checked again.
        if (ref != row.iconRef || (!ref && !row.icon->isHidden())) {
            row.iconRef = ref;
            QPixmap icon = AppIcon::pixmap(ref, 22, devicePixelRatioF());
            // No icon, no gap: the name comes first.
            row.icon->setVisible(!icon.isNull());
            if (!icon.isNull())
                row.icon->setPixmap(icon);
        }
        row.name->setText(CanvasText::q(app.name));
        // A row is live when its bundle ID is in the live set; otherwise it shows idle.
        bool live = state.liveBundleIDs().count(app.bundleID) > 0;
        row.live->setVisible(live);
        row.idle->setVisible(!live);
    }
}

bool ActivityCanvas::showsEmptyState() const
{
    // isHidden rather than isVisible, so the answer holds even while the canvas itself is not on
    // screen.
    return !emptyState_->isHidden();
}

std::vector<std::pair<QString, QString>> ActivityCanvas::rows() const
{
    std::vector<std::pair<QString, QString>> out;
    for (const Row& row : rows_)
        out.emplace_back(row.name->text(), row.live->isHidden() ? "idle" : "live");
    return out;
}

bool ActivityCanvas::rowShowsIcon(const std::string& bundleID) const
{
    // The first row with that bundle ID answers; an ID with no row gives false.
    for (std::size_t i = 0; i < rowIDs_.size(); ++i)
        if (rowIDs_[i] == bundleID)
            return !rows_[i].icon->isHidden();
    return false;
}

} // namespace tw
