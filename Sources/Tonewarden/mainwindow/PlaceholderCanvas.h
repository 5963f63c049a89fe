#pragma once

#include <QWidget>

namespace tw {

// Stands in for a section whose canvas is not part of this build yet: the section's caption
// and a line saying it is on its way. Main thread only.
class PlaceholderCanvas final : public QWidget {
    Q_OBJECT
public:
    PlaceholderCanvas(const QString& section, QWidget* parent = nullptr);
};

} // namespace tw
