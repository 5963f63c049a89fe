/*
 * Builds one browser's collapsible tab list: a hairline, a header that shows the tab count and
 * browser name and toggles expansion, then a section, hidden at first, with a divider and one
 * TabRow per tab. rebuild() sorts the tabs with TabListing, reconciles rows by tab ID through
 * KeyedWidgets, and points the FocusOrder anchored on the header at the rows it shows. A row's
 * click carries only its tab ID; activate() looks that ID up in the current tabs_ and hands the
 * match to the activator. The card's shape is painted beneath the children.
 */
#include "Tonewarden/shell/BrowserTabsList.h"

#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/shell/DisclosureHeader.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/shell/TabListing.h"
#include "Tonewarden/shell/TabRow.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tw {

BrowserTabsList::BrowserTabsList(const BrowserTabActivator& activator, std::string browserBundleID,
    QString browserName, std::vector<BrowserTab> tabs, QWidget* parent)
    : QWidget(parent)
    , activator_(activator)
    , browserBundleID_(std::move(browserBundleID))
    , tabs_(std::move(tabs))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new Hairline(this));
    header_ = new DisclosureHeader({ 9, Font::caption1(), Color::textSecondary(), Font::caption1(),
                                       Color::textTertiary(), 6 },
        this);
    header_->setContentsMargins(int(Spacing::l), 8, int(Spacing::l), 8);
    header_->setTrailingText(browserName);
    connect(header_, &DisclosureHeader::clicked, this, [this] { setExpanded(!expanded_); });
    layout->addWidget(header_);
    // Must exist before rebuild(), which reconciles rows into this focus order.
    rowsFocus_ = std::make_unique<FocusOrder>(*header_);

    auto* expansion = new QWidget(this);
    auto* expansionLayout = new QVBoxLayout(expansion);
    expansionLayout->setContentsMargins(0, 0, 0, 0);
    expansionLayout->setSpacing(0);
    auto* divider = new QWidget(expansion);
    auto* dividerLayout = new QHBoxLayout(divider);
    dividerLayout->setContentsMargins(int(Spacing::l), 0, int(Spacing::l), 0);
    dividerLayout->addWidget(new Hairline(divider));
    expansionLayout->addWidget(divider);

    rowsBox_ = new QWidget(expansion);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(int(Spacing::l) - 4, 4, int(Spacing::l) - 4, 4);
    rowsLayout_->setSpacing(0);
    expansionLayout->addWidget(rowsBox_);
    layout->addWidget(expansion);
    // Starts hidden, matching expanded_ being false.
    expansion_ = new Appearance(expansion, false);
    rebuild();
}

BrowserTabsList::~BrowserTabsList() = default;

void BrowserTabsList::setTabs(const std::vector<BrowserTab>& tabs)
{
    tabs_ = tabs;
    rebuild();
}

void BrowserTabsList::setBrowserName(const QString& name) { header_->setTrailingText(name); }

void BrowserTabsList::setExpanded(bool expanded)
{
    // A repeated call does nothing, so it never restarts the animation.
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    Motion motion = Motion::easeOut(0.15);
    header_->setExpanded(expanded_, motion);
    expansion_->setShown(expanded_, motion);
}

std::vector<TabRow*> BrowserTabsList::rows() const
{
    if (!expanded_)
        return {};
    // While collapsed this reports no rows, even when the layout holds some.
    return KeyedWidgets<TabRow>::inOrder(*rowsLayout_);
}

void BrowserTabsList::activate(const std::string& tabID) const
{
    // Looking the ID up at click time makes a row reach the tab as setTabs() last stored it. An ID
    // no longer present does nothing, and with duplicate IDs the first match wins.
    for (const auto& tab : tabs_) {
        if (tab.id == tabID) {
            activator_.activate(browserBundleID_, tab);
            return;
        }
    }
}

void BrowserTabsList::rebuild()
{
    // The count is of every tab in tabs_.
    header_->setText(TabListing::fullHeader(tabs_.size()));

    std::vector<BrowserTab> ordered = TabListing::sorted(tabs_);
    std::vector<std::string> ids;
    for (const auto& tab : ordered)
        ids.push_back(tab.id);
    const auto shown = rows_.reconcile(
        ids, *rowsLayout_, *rowsFocus_,
        [&](std::size_t i) {
            // The ID is copied because ordered is local to rebuild() and gone by the time a click
            // runs.
            std::string id = ordered[i].id;
            return new TabRow(ordered[i], [this, id] { activate(id); }, rowsBox_);
        },
        [&](TabRow* row, std::size_t i) { row->setTab(ordered[i]); });
    // Tab order now runs from the header through the rows that reconcile reports as shown.
    rowsFocus_->follow({ shown.begin(), shown.end() });
    update();
}

void BrowserTabsList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel left, right and bottom so the 1-pixel stroke falls on whole pixels
    // there.
    QRectF box = QRectF(rect()).adjusted(0.5, 0, -0.5, -0.5);
    qreal r = Corner::tile;
    QPainterPath shape;
    // Top corners stay square; only the bottom two are rounded, with radius Corner::tile.
    shape.moveTo(box.topLeft());
    shape.lineTo(box.topRight());
    shape.lineTo(box.right(), box.bottom() - r);
    shape.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    shape.lineTo(box.left() + r, box.bottom());
    shape.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), -90, -90);
    shape.closeSubpath();
    painter.fillPath(shape, Color::cardBG());
    painter.setPen(QPen(Color::cardStroke(), 1));
    painter.drawPath(shape);
}

} // namespace tw
