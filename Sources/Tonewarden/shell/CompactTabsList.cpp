/*
 * Builds a compact, collapsible list of one browser's tabs: a small header with the tab count that
 * toggles expansion, rows for at most TabListing::compactLimit tabs in sorted order, and an
 * overflow line when there are more. Each row is a CompactTabRow, a TileButton that paints a badge
 * and a fitted title itself and passes its own tab to the click handler. rebuild() reconciles rows
 * by tab ID through KeyedWidgets and points the header-anchored FocusOrder at them. setExpanded()
 * swaps the header margins and fades the section.
 */
#include "Tonewarden/shell/CompactTabsList.h"

#include "Tonewarden/integrations/BrowserTabActivator.h"
#include "Tonewarden/design/Appearance.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/TileButton.h"
#include "Tonewarden/shell/DisclosureHeader.h"
#include "Tonewarden/shell/TabListing.h"
#include "Tonewarden/design/TextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace tw {

namespace {
    // Shared by the header margins, the row painting, the focus outline and the overflow line, so
    // they all line up horizontally.
    constexpr int sideInset = 28;

    // The header's insets: less room below it while the rows follow.
    QMargins headerMargins(bool expanded) { return QMargins(sideInset, 2, sideInset, expanded ? 4 : 6); }

    // One compact tab line: badge and title, no hover effect, no mark, no arrow.
    class CompactTabRow final : public TileButton {
    public:
        // The click hands over tab_ as it is then, so a row updated by setTab() activates the
        // updated tab.
        CompactTabRow(const BrowserTab& tab, std::function<void(const BrowserTab&)> onClick, QWidget* parent)
            : TileButton(parent)
            , tab_(tab)
        {
            setObjectName("compactTabRow");
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            TabListing::setRowHelp(*this, tab_);
            connect(this, &QAbstractButton::clicked, this, [this, onClick = std::move(onClick)] { onClick(tab_); });
        }
        void setTab(const BrowserTab& tab)
        {
            // An unchanged tab skips resetting the help and repainting.
            if (tab == tab_)
                return;
            tab_ = tab;
            TabListing::setRowHelp(*this, tab_);
            update();
        }
        const BrowserTab& tab() const { return tab_; }
        QSize sizeHint() const override
        {
            // Tall enough for the 12-pixel badge or the font, plus one pixel above and below. A
            // font height of 11.6 gives 12 + 2 = 14; a height of 13.2 gives 14 + 2 = 16.
            qreal height = std::max<qreal>(12, QFontMetricsF(font()).height());
            return QSize(200, int(std::ceil(height)) + 2);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            QRectF area = QRectF(rect()).adjusted(sideInset, 1, -sideInset, -1);
            QRectF badge(area.left(), area.center().y() - 6, 12, 12);
            TabListing::paintBadge(painter, badge, TabListing::hostLetter(tab_.urlString), tab_.isActive, 3, 7);
            QRectF title = titleRect();
            painter.setFont(titleFont());
            painter.setPen(tab_.isActive ? Color::textPrimary() : Color::textSecondary());
            // The title is fitted to the title rect's width before drawing, on one vertically
            // centred line.
            painter.drawText(title.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                TabListing::shownTitle(tab_, titleFont(), title.width()));
        }
        // Empty, which leaves the row without a hover effect.
        void hoverChanged() override { }
        // Around the badge and the title, a little into the row's side insets.
        QPainterPath focusOutline() const override
        {
            QPainterPath outline;
            // With sideInset 28, the outline runs from x = 24 to 24 short of the right edge, 0.75
            // in from the top and bottom.
            outline.addRoundedRect(QRectF(rect()).adjusted(sideInset - 4, 0.75, 4 - sideInset, -0.75), 3, 3);
            return outline;
        }

    private:
        static QFont titleFont() { return Font::system(10); }
        // After the badge, to the row's inset.
        QRectF titleRect() const
        {
            QRectF area = QRectF(rect()).adjusted(sideInset, 1, -sideInset, -1);
            // The title starts after the 12-pixel badge and a 6-pixel gap. For a 200-wide row the
            // area spans 28 to 172, so the title starts at 46 and is 126 wide; a row that is too
            // narrow gives a width of 0.
            qreal left = area.left() + 12 + 6;
            return QRectF(left, area.top(), std::max<qreal>(area.right() - left, 0), area.height());
        }

        BrowserTab tab_;
    };
}

CompactTabsList::CompactTabsList(const BrowserTabActivator& activator, std::string browserBundleID,
    std::vector<BrowserTab> tabs, QWidget* parent)
    : QWidget(parent)
    , activator_(activator)
    , browserBundleID_(std::move(browserBundleID))
    , tabs_(std::move(tabs))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(0);

    header_ = new DisclosureHeader({ 8, Font::system(9, Font::Weight::medium), Color::textTertiary(), QFont(),
                                       QColor(), 4 },
        this);
    connect(header_, &DisclosureHeader::clicked, this, [this] { setExpanded(!expanded_); });
    layout->addWidget(header_);
    // Must exist before rebuild(), which reconciles rows into this focus order.
    rowsFocus_ = std::make_unique<FocusOrder>(*header_);

    auto* expansion = new QWidget(this);
    auto* expansionLayout = new QVBoxLayout(expansion);
    expansionLayout->setContentsMargins(0, 0, 0, 0);
    expansionLayout->setSpacing(0);
    rowsBox_ = new QWidget(expansion);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    expansionLayout->addWidget(rowsBox_);

    overflow_ = new TextLabel(QString(), Font::system(9), Color::textTertiary(), expansion);
    overflow_->setContentsMargins(sideInset, 1, sideInset, 1);
    expansionLayout->addWidget(overflow_);
    layout->addWidget(expansion);
    // Starts hidden, matching expanded_ being false.
    expansion_ = new Appearance(expansion, false);
    // Set here for the collapsed state (bottom 6); setExpanded() swaps it.
    header_->setContentsMargins(headerMargins(expanded_));
    rebuild();
}

CompactTabsList::~CompactTabsList() = default;

void CompactTabsList::setTabs(const std::vector<BrowserTab>& tabs)
{
    tabs_ = tabs;
    rebuild();
}

void CompactTabsList::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    Motion motion = Motion::easeOut(0.12);
    header_->setExpanded(expanded_, motion);
    // Bottom margin is 4 while expanded and 6 while collapsed.
    header_->setContentsMargins(headerMargins(expanded_));
    expansion_->setShown(expanded_, motion);
    // The new margins and the section's visibility change the height the parent should give.
    updateGeometry();
}

std::vector<QWidget*> CompactTabsList::rowWidgets() const
{
    if (!expanded_)
        return {};
    return KeyedWidgets<QWidget>::inOrder(*rowsLayout_);
}

std::vector<BrowserTab> CompactTabsList::shownTabs() const
{
    std::vector<BrowserTab> out;
    for (QWidget* widget : rowWidgets())
        out.push_back(static_cast<CompactTabRow*>(widget)->tab());
    return out;
}

QString CompactTabsList::overflowText() const
{
    return expanded_ && !overflow_->isHidden() ? overflow_->fullText() : QString();
}

void CompactTabsList::rebuild()
{
    // The count covers every tab, including those past the limit.
    header_->setText(TabListing::compactHeader(tabs_.size()));

    std::vector<BrowserTab> ordered = TabListing::sorted(tabs_);
    // Cut after sorting, so the rows show the first tabs of the sorted order.
    if (ordered.size() > TabListing::compactLimit)
        ordered.resize(TabListing::compactLimit);
    std::vector<std::string> ids;
    for (const auto& tab : ordered)
        ids.push_back(tab.id);
    const auto shown = rows_.reconcile(
        ids, *rowsLayout_, *rowsFocus_,
        [&](std::size_t i) -> QWidget* {
            return new CompactTabRow(ordered[i],
                [this](const BrowserTab& clicked) { activator_.activate(browserBundleID_, clicked); }, rowsBox_);
        },
        [&](QWidget* row, std::size_t i) { static_cast<CompactTabRow*>(row)->setTab(ordered[i]); });
    rowsFocus_->follow({ shown.begin(), shown.end() });

    // The overflow line gets TabListing::overflow of the full count only when the tabs exceed the
    // limit; otherwise it is emptied and hidden.
    bool overflows = tabs_.size() > TabListing::compactLimit;
    overflow_->setFullText(overflows ? TabListing::overflow(tabs_.size()) : QString());
    overflow_->setVisible(overflows);
    // The number of rows and the overflow line's visibility both change the height.
    updateGeometry();
}

} // namespace tw
