#include "Tonewarden/mainwindow/MixerAppList.h"

#include "Tonewarden/mainwindow/AppCardLarge.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/design/AccessibleFactory.h"
#include "Tonewarden/design/ControlAccessible.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/LevelSlider.h"
#include "Tonewarden/state/AppState.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>
#include <set>
#include <utility>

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

// The widget that holds a row's place. While the row's card is not on screen it is a tab stop
// standing in for the card: taking the focus, it tells the list, which brings the card in, and
// then moves the focus on into it. The move waits for the next turn of the event loop: Qt
// announces a focus to assistive technology only once the focus change that caused it is
// over, so a focus passed on from inside it would be announced before the slot's own, and a
// screen reader would be left on the slot while the keyboard is on the card.
class RowSlot final : public QWidget {
public:
    RowSlot(std::function<void()> entered, std::function<void(Qt::FocusReason)> passOn, QWidget* parent)
        : QWidget(parent)
        , entered_(std::move(entered))
        , passOn_(std::move(passOn))
    {
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        const Qt::FocusReason reason = event->reason();
        entered_();
        QMetaObject::invokeMethod(
            this,
            [slot = QPointer<RowSlot>(this), reason] {
                // Unless the user has moved on meanwhile.
                if (slot && slot->hasFocus())
                    slot->passOn_(reason);
            },
            Qt::QueuedConnection);
    }

private:
    std::function<void()> entered_;
    std::function<void(Qt::FocusReason)> passOn_;
};

// The list as assistive technologies see it: a list whose items are the rows in display order.
class ListAccessible final : public ControlAccessible {
public:
    explicit ListAccessible(MixerAppList* list)
        : ControlAccessible(list, QAccessible::List)
    {
    }

    int childCount() const override { return int(list()->order().size()); }

    QAccessibleInterface* child(int index) const override
    {
        QWidget* row = index < 0 ? nullptr : list()->rowWidget(std::size_t(index));
        return row ? QAccessible::queryAccessibleInterface(row) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        for (std::size_t i = 0; i < list()->order().size(); ++i)
            if (list()->rowWidget(i) == child->object())
                return int(i);
        return -1;
    }

private:
    MixerAppList* list() const { return static_cast<MixerAppList*>(widget()); }
};

// A row as assistive technologies see it: an item of the list, named after its application.
class RowAccessible final : public ControlAccessible {
public:
    explicit RowAccessible(RowSlot* slot)
        : ControlAccessible(slot, QAccessible::ListItem)
    {
    }
};

} // namespace

MixerAppList::MixerAppList(MainWindowContext& context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , layout_(new QVBoxLayout(this))
    , focusOrder_(std::make_unique<FocusOrder>(*this))
{
    provideAccessible<MixerAppList, ListAccessible>();
    provideAccessible<RowSlot, RowAccessible>();
    setAccessibleName("Apps");
    // The keyboard leaving a row that goes lands on a control of the row it moves to: a row not
    // built or shown yet is brought in first.
    focusOrder_->setPrepare([this](QWidget* slot) {
        for (auto& [id, row] : rows_)
            if (row.slot == slot)
                showRow(row);
    });
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(rowSpacing);
}

MixerAppList::~MixerAppList() = default;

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
            const std::string id = app.bundleID;
            row.slot = new RowSlot([this, id] { bringIn(rows_.at(id)); },
                [this, id](Qt::FocusReason reason) { focusInto(rows_.at(id), reason); }, this);
            auto* column = new QVBoxLayout(row.slot);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
        }
        const QString name = QString::fromStdString(app.name);
        if (row.slot->accessibleName() != name)
            row.slot->setAccessibleName(name);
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
        // Its slot goes once the focus order has moved the keyboard out of it.
        focusOrder_->letGo(it->second.slot);
        it = rows_.erase(it);
    }
    if (order != order_) {
        order_ = std::move(order);
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
    place();
}

void MixerAppList::build(Row& row)
{
    row.card = new AppCardLarge(context_, row.app, row.live, row.ducked, row.showsTabs, row.slot);
    row.card->hide();
    row.slot->layout()->addWidget(row.card);
    focusOrder_->changed();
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
        focusOrder_->changed();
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
    // A shown card's own controls take the focus; the slot stands in for a card not shown.
    row.slot->setFocusPolicy(shown ? Qt::NoFocus : Qt::TabFocus);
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
    orderFocus();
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

// The focus came to a row whose card is not on screen (tabbing, or an assistive technology
// focusing the row): the card is built and shown, and laid out now so the scroll area scrolls
// to where the focus really lands.
void MixerAppList::bringIn(Row& row)
{
    showRow(row);
    orderFocus();
}

void MixerAppList::showRow(Row& row)
{
    if (!row.card)
        build(row);
    setShown(row, true);
    row.slot->layout()->activate();
    row.card->layout()->activate();
}

// The focus goes on from the row's slot to its first control, or its last when tabbing
// backwards.
void MixerAppList::focusInto(Row& row, Qt::FocusReason reason)
{
    bringIn(row);
    QWidget* first = nullptr;
    QWidget* last = nullptr;
    // The row's focus widgets follow its slot; the next widget outside the row that takes the
    // focus ends them.
    for (QWidget* w = row.slot->nextInFocusChain(); w != row.slot; w = w->nextInFocusChain()) {
        if (!row.slot->isAncestorOf(w)) {
            if (w->focusPolicy() != Qt::NoFocus)
                break;
            continue;
        }
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(row.slot) && w->isEnabled() && !w->focusProxy()) {
            if (!first)
                first = w;
            last = w;
        }
    }
    QWidget* target = reason == Qt::BacktabFocusReason ? last : first;
    if (!target)
        return;
    target->setFocus(reason);
    if (area_)
        area_->ensureWidgetVisible(target);
}

// Tab walks the rows in list order right after the list's own place in the focus chain, each
// row's slot, then the focus widgets of its card and tab list, whatever order they were built in.
void MixerAppList::orderFocus()
{
    std::vector<QWidget*> holders;
    holders.reserve(order_.size());
    for (const std::string& id : order_)
        holders.push_back(rows_.at(id).slot);
    focusOrder_->follow(holders);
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

QWidget* MixerAppList::rowWidget(std::size_t index) const
{
    return index < order_.size() ? rows_.at(order_[index]).slot : nullptr;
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
