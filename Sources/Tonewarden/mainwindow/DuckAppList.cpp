/*
 * Builds one application list: a header with title, subtitle and member count, a box of rows split
 * by a divider and a "Disabled defaults" caption, and an add button that emits addRequested.
 * refresh sorts members and switched-off defaults by display name, reuses rows by bundle ID,
 * reorders the existing layout in place and releases rows no longer shown from the focus order.
 * Each row's flipped signal is connected to toggled once, when the row is created.
 */
#include "Tonewarden/mainwindow/DuckAppList.h"

#include "Tonewarden/mainwindow/CanvasButtons.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CountText.h"
#include "Tonewarden/mainwindow/DisplayNameOrder.h"
#include "Tonewarden/mainwindow/DuckAppRow.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/shell/KeyedWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

DuckAppList::DuckAppList(const AppDirectory& directory, Texts texts, std::set<std::string> defaults, QWidget* parent)
    : QWidget(parent), directory_(directory), defaults_(std::move(defaults))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(Spacing::m));

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(CanvasText::label(texts.title, Font::cardTitle(), Color::textPrimary(), this));
    auto* subtitle = CanvasText::label(texts.subtitle, Font::caption1(), Color::textTertiary(), this);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    count_ = CanvasText::label(QString(), Font::metric(), Color::textSecondary(), this);
    header->addWidget(count_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* rowsBox = new QWidget(this);
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    rowsFocus_ = std::make_unique<FocusOrder>(*rowsBox);
    // The hairline sits in its own box with 4-point vertical margins; refresh places and hides
    // that box rather than the hairline.
    auto* dividerBox = new QWidget(rowsBox);
    auto* dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(0, 4, 0, 4);
    divider_ = new Hairline(dividerBox);
    dividerLayout->addWidget(divider_);
    disabledCaption_ = CanvasText::label(QStringLiteral("Disabled defaults"), Font::captionStrong(), Color::textTertiary(), rowsBox);
    disabledCaption_->setAlignment(Qt::AlignHCenter);
    rows_->addWidget(dividerBox);
    rows_->addWidget(disabledCaption_);
    column->addWidget(rowsBox);

    auto* add = CanvasButtons::ghost(texts.addLabel, "plus", std::nullopt, this);
    add->setObjectName("add");
    connect(add, &QAbstractButton::clicked, this, &DuckAppList::addRequested);
    column->addWidget(add, 0, Qt::AlignLeft);
}

DuckAppList::~DuckAppList() = default;

void DuckAppList::refresh(const std::set<std::string>& members)
{
    count_->setText(tw::countText(static_cast<std::int64_t>(members.size()), "app"));
    memberOrder_ = sortedByDisplayName({ members.begin(), members.end() }, directory_);
    std::vector<std::string> disabled;
    // set_difference needs both ranges sorted alike, which both std::set<std::string> are; e.g.
    // defaults {a,b,c} and members {b,x} give {a,c}.
    std::set_difference(defaults_.begin(), defaults_.end(), members.begin(), members.end(), std::back_inserter(disabled));
    disabledOrder_ = sortedByDisplayName(std::move(disabled), directory_);

    std::map<std::string, DuckAppRow*> kept;
    int position = 0;
    // An existing row is removed from rowByID_, so whatever remains there afterwards is exactly
    // the rows not placed this time; new rows are parented to the rows box.
    auto place = [&](const std::string& id, bool on) {
        DuckAppRow* row = nullptr;
        if (auto found = rowByID_.find(id); found != rowByID_.end()) {
            row = found->second;
            rowByID_.erase(found);
        } else {
            row = new DuckAppRow(directory_, id, rows_->parentWidget());
            connect(row, &DuckAppRow::flipped, this, &DuckAppList::toggled);
        }
        row->setOn(on);
        // Positions count up across members, divider, caption and disabled rows, so the layout is
        // rearranged to the new order without being rebuilt.
        placeInLayout(rows_, position++, row);
        kept[id] = row;
    };
    for (const auto& id : memberOrder_)
        place(id, true);
    QWidget* dividerBox = divider_->parentWidget();
    placeInLayout(rows_, position++, dividerBox);
    placeInLayout(rows_, position++, disabledCaption_);
    for (const auto& id : disabledOrder_)
        place(id, false);
    // Divider and caption keep their slots but are hidden when no default is switched off.
    dividerBox->setVisible(!disabledOrder_.empty());
    disabledCaption_->setVisible(!disabledOrder_.empty());
    // Rows still in rowByID_ were not placed; they are passed to letGo but not deleted here.
    for (auto& [id, stale] : rowByID_)
        rowsFocus_->letGo(stale);
    rowByID_ = std::move(kept);
    // The focus order is rebuilt from the layout's widgets in their current sequence.
    rowsFocus_->follow(KeyedWidgets<QWidget>::inOrder(*rows_));
}

QString DuckAppList::countText() const
{
    return count_->text();
}

bool DuckAppList::showsDisabledGroup() const
{
    // isHidden rather than isVisible, so the answer holds even while the list itself is not on
    // screen.
    return !disabledCaption_->isHidden();
}

DuckAppRow* DuckAppList::row(const std::string& bundleID) const
{
    auto found = rowByID_.find(bundleID);
    return found == rowByID_.end() ? nullptr : found->second;
}

} // namespace tw
