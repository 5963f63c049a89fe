/*
 * Runs the "Add an app" sheet: a filter field, a Running and an Installed section, and a footer
 * with a result count, a file chooser and Cancel. Running apps are read at construction; installed
 * apps arrive later through an asynchronous callback. Each change of query or list goes through
 * refresh, which puts headers, rows and the empty state back in layout order and reuses unchanged
 * rows. A pick, from a row or from the chooser, calls onPick_ and then dismiss. The close button,
 * Cancel and reject also lead to dismiss, which sets dismissed_ so late callbacks are ignored.
 */
#include "Tonewarden/mainwindow/AppPicker.h"

#include "Tonewarden/integrations/AppDirectory.h"
#include "Tonewarden/mainwindow/AppPickerRow.h"
#include "Tonewarden/mainwindow/CanvasButtons.h"
#include "Tonewarden/mainwindow/CanvasText.h"
#include "Tonewarden/mainwindow/CountText.h"
#include "Tonewarden/mainwindow/LayoutOrder.h"
#include "Tonewarden/mainwindow/MainWindowContext.h"
#include "Tonewarden/design/DesignSystem.h"
#include "Tonewarden/design/FocusOrder.h"
#include "Tonewarden/design/Hairline.h"
#include "Tonewarden/design/SectionCaps.h"
#include "Tonewarden/design/StyledButton.h"
#include "Tonewarden/design/SymbolView.h"
#include "Tonewarden/design/TextField.h"
#include "Tonewarden/shell/KeyedWidgets.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

namespace {

// These titles also serve as keys: row() and sectionTitles() compare against them.
const QString runningTitle = QStringLiteral("Running");
const QString installedTitle = QStringLiteral("Installed");

QWidget* sectionHeader(const QString& title, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(int(Spacing::l), int(Spacing::m), int(Spacing::l), int(Spacing::xs));
    row->addWidget(new SectionCaps(title, header));
    row->addStretch(1);
    return header;
}

} // namespace

AppPicker::AppPicker(MainWindowContext& context, std::set<std::string> existing, PickHandler onPick, QWidget* parent)
    : QDialog(parent), directory_(context.directory), existing_(std::move(existing)), onPick_(std::move(onPick))
{
    setWindowTitle("Add an app");
    setFixedSize(480, 480);
    // Styled background and a palette window colour make the sheet paint the canvas colour behind
    // everything.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::canvasBG());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    header->addWidget(CanvasText::label(QStringLiteral("Add an app"), Font::displayM(), Color::textPrimary(), this));
    header->addStretch(1);
    auto* close = CanvasButtons::icon("xmark", 11, Color::textSecondary(), this);
    close->setObjectName("close");
    close->setAccessibleName("Close");
    connect(close, &QAbstractButton::clicked, this, &AppPicker::dismiss);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(new Hairline(this));

    auto* searchBar = new QHBoxLayout;
    searchBar->setContentsMargins(int(Spacing::l), int(Spacing::s), int(Spacing::l), int(Spacing::s));
    searchBar->setSpacing(8);
    searchBar->addWidget(new SymbolView("magnifyingglass", 12, Color::textTertiary(), this));
    search_ = new TextField(TextField::Style::bare, Font::bodyText(), this);
    search_->setPlaceholderText(QString::fromUtf8("Filter\u2026"));
    search_->setAccessibleName(QStringLiteral("Filter apps"));
    connect(search_, &QLineEdit::textEdited, this, &AppPicker::setQuery);
    searchBar->addWidget(search_, 1);
    column->addLayout(searchBar);
    column->addWidget(new Hairline(this));

    auto* scroll = CanvasText::scrollArea(this);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    list_ = new QVBoxLayout(content);
    // Tab order follows the content widget's children; refresh hands it the current layout order.
    rowsFocus_ = std::make_unique<FocusOrder>(*content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    runningHeader_ = sectionHeader(runningTitle, content);
    installedHeader_ = sectionHeader(installedTitle, content);
    emptyState_ = new QWidget(content);
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(0, int(Spacing::xxl), 0, int(Spacing::xxl));
    empty->setSpacing(8);
    empty->addWidget(new SymbolView("magnifyingglass", 20, Color::textTertiary(), emptyState_), 0, Qt::AlignHCenter);
    emptyText_ = CanvasText::label(QString(), Font::bodyText(), Color::textSecondary(), emptyState_);
    empty->addWidget(emptyText_, 0, Qt::AlignHCenter);
    // Headers and the empty state are added once. refresh moves them with placeInLayout instead of
    // recreating them.
    list_->addWidget(runningHeader_);
    list_->addWidget(installedHeader_);
    list_->addWidget(emptyState_);
    // The final stretch keeps the rows packed at the top when the list is short.
    list_->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addWidget(new Hairline(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(int(Spacing::l), int(Spacing::l), int(Spacing::l), int(Spacing::l));
    footer->setSpacing(int(Spacing::s));
    count_ = CanvasText::label(QString(), Font::caption1(), Color::textTertiary(), this);
    footer->addWidget(count_);
    footer->addStretch(1);
    auto* browseButton = CanvasButtons::ghost(QString::fromUtf8("Browse Applications\u2026"), {}, std::nullopt, this);
    browseButton->setObjectName("browse");
    connect(browseButton, &QAbstractButton::clicked, this, &AppPicker::browse);
    footer->addWidget(browseButton);
    auto* cancel = CanvasButtons::ghost("Cancel", {}, std::nullopt, this);
    cancel->setObjectName("cancel");
    connect(cancel, &QAbstractButton::clicked, this, &AppPicker::dismiss);
    footer->addWidget(cancel);
    column->addLayout(footer);

    // Every presentation is a new picker, so loading here is loading when the sheet appears.
    running_ = directory_.runningApps();
    QPointer<AppPicker> self(this);
    // The QPointer drops the result if the sheet was destroyed during the scan, and dismissed_
    // drops it if the sheet was closed.
    directory_.installedApps(context.background, context.main, [self](std::vector<InstalledApp> apps) {
        if (self && !self->dismissed_)
            self->loadInstalled(apps);
    });
    refresh();
}

AppPicker::~AppPicker() = default;

void AppPicker::present()
{
    setWindowModality(Qt::WindowModal);
    open();
    search_->setFocus();
}

void AppPicker::setQuery(const QString& query)
{
    // An unchanged query does nothing, so repeated edits with the same text cause no refresh.
    if (query_ == query)
        return;
    query_ = query;
    // The field is rewritten only when its text differs, so typing, which arrives here already in
    // the field, keeps its cursor.
    if (search_->text() != query)
        search_->setText(query);
    refresh();
}

std::vector<InstalledApp> AppPicker::filter(const std::vector<InstalledApp>& apps, const QString& query)
{
    // An empty query keeps every app.
    if (query.isEmpty())
        return apps;
    // The match is a case-insensitive substring of the name or the bundle ID. For example, "mus"
    // keeps an app named "Music Player".
    const QString needle = query.toLower();
    std::vector<InstalledApp> kept;
    for (const auto& app : apps) {
        if (QString::fromStdString(app.name).toLower().contains(needle)
            || QString::fromStdString(app.bundleID).toLower().contains(needle))
            kept.push_back(app);
    }
    return kept;
}

QString AppPicker::resultCountText(std::size_t count)
{
    return countText(static_cast<std::int64_t>(count), "result");
}

std::vector<InstalledApp> AppPicker::filteredRunning() const
{
    return filter(running_, query_);
}

std::vector<InstalledApp> AppPicker::filteredInstalled() const
{
    // Anything running is taken out of the installed list, so each app appears in only one
    // section.
    std::set<std::string> runningIDs;
    for (const auto& app : running_)
        runningIDs.insert(app.bundleID);
    std::vector<InstalledApp> kept;
    for (auto& app : filter(installed_, query_))
        if (!runningIDs.contains(app.bundleID))
            kept.push_back(std::move(app));
    return kept;
}

QString AppPicker::resultCountText() const
{
    return resultCountText(filteredRunning().size() + filteredInstalled().size());
}

QString AppPicker::emptyStateText() const
{
    // A hidden empty state reports an empty string, not its last text.
    return emptyState_->isHidden() ? QString() : emptyText_->text();
}

QStringList AppPicker::sectionTitles() const
{
    QStringList titles;
    if (!runningHeader_->isHidden())
        titles << runningTitle;
    if (!installedHeader_->isHidden())
        titles << installedTitle;
    return titles;
}

AppPickerRow* AppPicker::row(const QString& section, const std::string& bundleID) const
{
    // Any title other than "Running" looks in the installed rows.
    const auto& rows = section == runningTitle ? runningRows_ : installedRows_;
    auto found = rows.find(bundleID);
    return found == rows.end() ? nullptr : found->second;
}

void AppPicker::pickRow(const InstalledApp& app)
{
    // Apps already added, and picks after dismissal, are ignored, so onPick_ runs at most once.
    if (dismissed_ || isAdded(app.bundleID))
        return;
    onPick_(app);
    dismiss();
}

void AppPicker::pickBrowsed(const std::string& path)
{
    if (dismissed_)
        return;
    auto app = directory_.applicationAt(path);
    // A path that gives no application leaves the sheet open.
    if (!app)
        return;
    onPick_(*app);
    dismiss();
}

void AppPicker::browse()
{
    QString start;
    // The chooser starts in the first application directory that exists; with none, the start path
    // stays empty.
    for (const auto& directory : directory_.applicationDirectories()) {
        if (QDir(QString::fromStdString(directory)).exists()) {
            start = QString::fromStdString(directory);
            break;
        }
    }
    // A window of its own: the sheet stays usable while it is open, and a choice made after
    // the sheet has gone is dropped.
    auto* chooser = new QFileDialog(nullptr, "Choose an application", start, "Applications (*.desktop)");
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    QPointer<AppPicker> self(this);
    connect(chooser, &QFileDialog::fileSelected, chooser, [self](const QString& file) {
        if (self && !file.isEmpty())
            self->pickBrowsed(file.toStdString());
    });
    // The chooser has no parent, so this link is what rejects it when the sheet goes away.
    connect(this, &AppPicker::dismissed, chooser, &QFileDialog::reject);
    chooser->show();
}

void AppPicker::dismiss()
{
    // A second call returns here, so the dismissed signal is emitted only once.
    if (dismissed_)
        return;
    dismissed_ = true;
    // The base class's reject is called directly, since this class's reject override would lead
    // back into dismiss.
    QDialog::reject();
    emit dismissed();
}

// Escape and closing the window reach reject, so they also pass through dismiss.
void AppPicker::reject()
{
    dismiss();
}

void AppPicker::loadInstalled(const std::vector<InstalledApp>& apps)
{
    // Clearing the loading flag switches the empty text from the scanning message to "No apps
    // match.".
    installed_ = apps;
    loadingInstalled_ = false;
    refresh();
}

void AppPicker::placeSection(const QString& title, const std::vector<InstalledApp>& apps, int& position,
    std::map<std::string, AppPickerRow*>& rows)
{
    QWidget* header = title == runningTitle ? runningHeader_ : installedHeader_;
    // An empty section's header is hidden but still placed, so later positions stay in order.
    header->setVisible(!apps.empty());
    placeInLayout(list_, position++, header);
    std::map<std::string, AppPickerRow*> kept;
    for (const auto& app : apps) {
        AppPickerRow* row = nullptr;
        auto found = rows.find(app.bundleID);
        // A row is reused only when its app data is equal, because its added state and icon are
        // fixed when it is made.
        if (found != rows.end() && found->second->app() == app) {
            row = found->second;
            rows.erase(found);
        } else {
            // New rows are parented to the list's content widget so they scroll with it.
            row = new AppPickerRow(app, isAdded(app.bundleID), directory_.icon(app.bundleID), list_->parentWidget());
            // The click picks the row's own app, captured through the row pointer.
            connect(row, &QAbstractButton::clicked, this, [this, row] { pickRow(row->app()); });
        }
        placeInLayout(list_, position++, row);
        row->show();
        kept[app.bundleID] = row;
    }
    // Rows still left in the old map were not kept this time, so the focus order lets go of them.
    for (auto& [id, stale] : rows)
        rowsFocus_->letGo(stale);
    rows = std::move(kept);
}

void AppPicker::refresh()
{
    const auto runningShown = filteredRunning();
    const auto installedShown = filteredInstalled();
    int position = 0;
    placeSection(runningTitle, runningShown, position, runningRows_);
    placeSection(installedTitle, installedShown, position, installedRows_);
    const bool empty = runningShown.empty() && installedShown.empty();
    // While the installed scan runs, an empty list reads as scanning rather than as no match.
    emptyText_->setText(loadingInstalled_ ? QString::fromUtf8("Scanning Applications\u2026") : "No apps match.");
    emptyState_->setVisible(empty);
    // The empty state goes after both sections, at the position reached by placing them.
    placeInLayout(list_, position, emptyState_);
    count_->setText(resultCountText(runningShown.size() + installedShown.size()));
    // Tab order is rebuilt from the layout's current order after every placement.
    rowsFocus_->follow(KeyedWidgets<QWidget>::inOrder(*list_));
}

} // namespace tw
