#include "Tonewarden/mainwindow/MixerAppList.h"

#include "Tonewarden/mainwindow/AppCardLarge.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/state/AppState.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <set>

namespace tw {

namespace {

constexpr int rowSpacing = int(Spacing::s);
// How far beyond the viewport rows are built ahead of being scrolled to: one row.
constexpr int reach = AppCardLarge::rowHeight + rowSpacing;

// Whether the rows from `top` down `height` points meet `area`.
bool meets(int top, int height, const QRect& area)
{
    return !area.isEmpty() && top <= area.bottom() && top + height > area.top();
}

} // namespace

MixerAppList::MixerAppList(MainWindowContext& context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(rowSpacing);
}

void MixerAppList::follow(QScrollArea* area)
{
    area_ = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &MixerAppList::place);
    area->viewport()->installEventFilter(this);
    place();
}

const std::vector<BrowserTab>* MixerAppList::tabsOf(const std::string& bundleID) const
{
    if (!context_.shell.makeBrowserTabsList || !context_.shell.setBrowserTabs)
        return nullptr;
    const auto& all = context_.state.browserTabs();
    auto found = all.find(bundleID);
    return found == all.end() || found->second.empty() ? nullptr : &found->second;
}

void MixerAppList::refresh()
{
    const AppState& state = context_.state;
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const AudioApp& app : state.apps()) {
        if (!seen.insert(app.bundleID).second)
            continue; // one row per bundle ID
        Row& row = rows_.try_emplace(app.bundleID, Row { app }).first->second;
        row.app = app;
        row.live = state.liveBundleIDs().count(app.bundleID) > 0;
        row.ducked = state.duckedBundleIDs().count(app.bundleID) > 0;
        row.showsTabs = tabsOf(app.bundleID) != nullptr;
        if (!row.slot) {
            row.slot = new QWidget(this);
            auto* column = new QVBoxLayout(row.slot);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
        }
        placeInLayout(layout_, int(order.size()), row.slot);
        order.push_back(app.bundleID);
        if (row.card)
            fill(row);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        delete it->second.slot;
        it = rows_.erase(it);
    }
    order_ = std::move(order);
    place();
}

void MixerAppList::build(Row& row)
{
    row.card = new AppCardLarge(context_, row.app, row.live, row.ducked, row.showsTabs, row.slot);
    row.card->hide();
    row.slot->layout()->addWidget(row.card);
    fill(row);
}

// Hands a built row the values the list holds for it.
void MixerAppList::fill(Row& row)
{
    const std::vector<BrowserTab>* tabs = row.showsTabs ? tabsOf(row.app.bundleID) : nullptr;
    if (tabs && !row.tabs) {
        row.tabs = context_.shell.makeBrowserTabsList(row.app.bundleID, row.app.name, row.slot);
        row.tabs->hide();
        row.slot->layout()->addWidget(row.tabs);
        tabsHeight_ = row.tabs->sizeHint().height();
    }
    if (row.tabs) {
        if (tabs)
            context_.shell.setBrowserTabs(row.tabs, *tabs);
        row.tabs->setVisible(row.shown && tabs);
    }
    row.card->setApp(row.app, row.live, row.ducked, row.showsTabs);
}

// A shown row is as tall as its card and tab list; an empty slot keeps the height they have,
// or will have.
void MixerAppList::setShown(Row& row, bool shown)
{
    if (shown) {
        row.slot->setMinimumHeight(0);
        row.slot->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        row.slot->setFixedHeight(heightOf(row));
    }
    if (shown == row.shown)
        return;
    row.shown = shown;
    row.card->setVisible(shown);
    if (row.tabs)
        row.tabs->setVisible(shown && row.showsTabs);
}

int MixerAppList::heightOf(const Row& row) const
{
    int height = AppCardLarge::rowHeight;
    if (row.showsTabs)
        height += row.tabs ? row.tabs->sizeHint().height() : tabsHeight_;
    return height;
}

// A row the user is working in stays on screen whatever the scroll position says.
bool MixerAppList::isPinned(const Row& row) const
{
    if (!row.shown)
        return false;
    return row.slot->underMouse() || row.card->slider()->isDragging()
        || row.slot->isAncestorOf(QApplication::focusWidget());
}

QRect MixerAppList::viewportArea() const
{
    if (!area_ || !isVisible())
        return {};
    QWidget* viewport = area_->viewport();
    return { mapFrom(viewport, QPoint(0, 0)), viewport->size() };
}

// Walks the rows top to bottom as the layout places them: builds those within reach of the
// viewport, shows those on it and keeps the others' slots at their height. While the list is
// not on screen the rows stay as they are.
void MixerAppList::place()
{
    if (placing_)
        return;
    placing_ = true;
    const QRect view = viewportArea();
    const QRect near = view.adjusted(0, -reach, 0, reach);
    int top = 0;
    for (const std::string& id : order_) {
        Row& row = rows_.at(id);
        if (!row.card && meets(top, heightOf(row), near))
            build(row);
        const int height = heightOf(row);
        if (!row.card)
            row.slot->setFixedHeight(height);
        else if (!view.isEmpty())
            setShown(row, meets(top, height, view) || isPinned(row));
        top += height + rowSpacing;
    }
    placing_ = false;
}

bool MixerAppList::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize: // a row's tab list grew or shrank, or rows came or went
    case QEvent::Move: // what lies above the list changed
    case QEvent::Show:
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool MixerAppList::eventFilter(QObject* watched, QEvent* event)
{
    if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

// Keyboard focus moves only among shown widgets: the row after (or before) the focused one is
// shown first, and the scroll area then scrolls the widget that takes the focus into view.
bool MixerAppList::focusNextPrevChild(bool next)
{
    QWidget* focus = QApplication::focusWidget();
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (!rows_.at(order_[i]).slot->isAncestorOf(focus))
            continue;
        std::size_t neighbour = next ? i + 1 : i - 1;
        if (neighbour < order_.size()) {
            Row& other = rows_.at(order_[neighbour]);
            if (!other.card)
                build(other);
            setShown(other, true);
            // Laid out now, so the scroll area scrolls to where the focus really lands.
            other.slot->layout()->activate();
            other.card->layout()->activate();
        }
        break;
    }
    return QWidget::focusNextPrevChild(next);
}

std::vector<AppCardLarge*> MixerAppList::cards() const
{
    std::vector<AppCardLarge*> built;
    for (const std::string& id : order_)
        if (AppCardLarge* card = rows_.at(id).card)
            built.push_back(card);
    return built;
}

AppCardLarge* MixerAppList::card(const std::string& bundleID) const
{
    auto found = rows_.find(bundleID);
    return found == rows_.end() ? nullptr : found->second.card;
}

QWidget* MixerAppList::tabsList(const std::string& bundleID) const
{
    auto found = rows_.find(bundleID);
    if (found == rows_.end() || !found->second.tabs || !found->second.showsTabs)
        return nullptr;
    return found->second.tabs;
}

QRect MixerAppList::rowRect(const std::string& bundleID) const
{
    int top = 0;
    for (const std::string& id : order_) {
        const int height = heightOf(rows_.at(id));
        if (id == bundleID)
            return { 0, top, width(), height };
        top += height + rowSpacing;
    }
    return {};
}

} // namespace tw
