#pragma once

#include <QLabel>

namespace tw {

// A section heading: the text upper-cased (the language-independent Unicode mapping), shown
// verbatim as plain text in the section-caps font with 0.8 points of tracking, in the
// tertiary text colour. Main thread only.
class SectionCaps final : public QLabel {
    Q_OBJECT
public:
    explicit SectionCaps(const QString& text, QWidget* parent = nullptr);

    void setCapsText(const QString& text);
    static QFont font();
};

} // namespace tw
