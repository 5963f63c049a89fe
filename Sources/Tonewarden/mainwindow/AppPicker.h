#pragma once

// moc cannot parse some C++20 standard headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "Tonewarden/integrations/InstalledApp.h"
#endif

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tw {

class AppDirectory;
class AppPickerRow;
class Executor;
class FocusOrder;
struct MainWindowContext;

// The "Add an app" sheet: the running and installed applications, narrowed by a search text,
// with those the caller already lists marked "Added"; the chosen one goes to the caller's
// handler and the sheet closes. Any desktop entry can also be picked through a file chooser.
// It reads and writes nothing else: the caller decides what a pick means.
//
// Threads: main thread only; the installed-applications scan runs on the background executor
// and its result is dropped when it arrives after the sheet has closed.
class AppPicker final : public QDialog {
    Q_OBJECT

public:
    using PickHandler = std::function<void(const InstalledApp&)>;

    AppPicker(MainWindowContext& context, std::set<std::string> existing, PickHandler onPick,
        QWidget* parent = nullptr);
    ~AppPicker() override;

    // Shows the sheet over its parent window without blocking.
    void present();

    // --- What the sheet shows (tests read these)
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    bool isLoadingInstalled() const { return loadingInstalled_; }
    const std::vector<InstalledApp>& running() const { return running_; }
    const std::vector<InstalledApp>& installed() const { return installed_; }
    std::vector<InstalledApp> filteredRunning() const;
    // The filtered installed list without anything that is running.
    std::vector<InstalledApp> filteredInstalled() const;
    QString resultCountText() const;
    // "Scanning Applications…" or "No apps match." while no row is shown; empty otherwise.
    QString emptyStateText() const;
    // The section titles shown, in order.
    QStringList sectionTitles() const;
    bool isAdded(const std::string& bundleID) const { return existing_.contains(bundleID); }
    // The row of an application in a section ("Running" or "Installed"); null when not shown.
    AppPickerRow* row(const QString& section, const std::string& bundleID) const;
    bool isDismissed() const { return dismissed_; }

    // --- Actions
    // A row's click: hands the application over unless the caller already lists it.
    void pickRow(const InstalledApp& app);
    // The file chooser's result: the entry at this path, handed over whatever the caller lists.
    void pickBrowsed(const std::string& path);
    // Opens the file chooser on the application folders.
    void browse();
    // Closes the sheet (close button, "Cancel", after a pick).
    void dismiss();

    // Keeps the entries whose name or bundle ID contains the query, ignoring case; an empty
    // query keeps all. The order is kept and the query is used as typed.
    static std::vector<InstalledApp> filter(const std::vector<InstalledApp>& apps, const QString& query);
    // "<n> result(s)".
    static QString resultCountText(std::size_t count);

signals:
    // The sheet closed, by a pick or otherwise; emitted once.
    void dismissed();

protected:
    void reject() override;

private:
    void loadInstalled(const std::vector<InstalledApp>& apps);
    void refresh();
    void placeSection(const QString& title, const std::vector<InstalledApp>& apps, int& position,
        std::map<std::string, AppPickerRow*>& rows);

    const AppDirectory& directory_;
    std::set<std::string> existing_;
    PickHandler onPick_;
    QString query_;
    std::vector<InstalledApp> running_;
    std::vector<InstalledApp> installed_;
    bool loadingInstalled_ = true;
    bool dismissed_ = false;

    QLineEdit* search_;
    QVBoxLayout* list_;
    std::unique_ptr<FocusOrder> rowsFocus_;
    QWidget* runningHeader_;
    QWidget* installedHeader_;
    QWidget* emptyState_;
    QLabel* emptyText_;
    QLabel* count_;
    std::map<std::string, AppPickerRow*> runningRows_;
    std::map<std::string, AppPickerRow*> installedRows_;
};

} // namespace tw
