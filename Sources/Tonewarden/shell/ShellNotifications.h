#pragma once

#include <QObject>
#include <QString>

namespace tw {

// The application-wide requests views send each other without knowing who answers.
// openMainWindow ("app.tonewarden.openMainWindow"): the application opens and activates the
// main window; the main window also selects the section whose raw value is `section` (a null
// string is no object, and a string naming no section changes nothing).
//
// Threads: main thread only; delivery is synchronous.
class ShellNotifications final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* openMainWindowName = "app.tonewarden.openMainWindow";

    explicit ShellNotifications(QObject* parent = nullptr);

    void postOpenMainWindow(const QString& section = QString()) { emit openMainWindow(section); }

signals:
    void openMainWindow(const QString& section);
};

} // namespace tw
