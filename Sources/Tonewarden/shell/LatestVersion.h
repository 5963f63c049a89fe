#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace tw {

// The latest published version of the program, when one is known. The status menu reads it
// to choose its update item's title and the main window's update banner shows it. Nothing
// sets it yet: distribution packages update the program and no feed is read.
//
// Threads: main thread only. `changed` is emitted on every assignment.
class LatestVersion final : public QObject {
    Q_OBJECT

public:
    explicit LatestVersion(QObject* parent = nullptr);

    const std::optional<std::string>& value() const { return value_; }
    void setValue(std::optional<std::string> version);
    // A latest version is known and is newer than the running one.
    bool isNewerKnown() const;

signals:
    void changed();

private:
    std::optional<std::string> value_;
};

} // namespace tw
