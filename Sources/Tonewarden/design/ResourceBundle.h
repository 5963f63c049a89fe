#pragma once

#include <QString>

#include <optional>

namespace tw {

// Where the program's own artwork is found, by name and type ("shush", "svg").
// The main bundle is compiled into the program (Qt resources), so an installed binary finds
// its artwork wherever it lives; tests point a bundle at a folder of their own.
// Cheap to copy; any thread.
class ResourceBundle {
public:
    explicit ResourceBundle(QString root);

    // The artwork compiled into the program.
    static const ResourceBundle& main();

    // The path of the resource, or nullopt when the bundle has no such file.
    std::optional<QString> path(const QString& name, const QString& type) const;
    const QString& root() const { return root_; }

private:
    QString root_;
};

} // namespace tw
