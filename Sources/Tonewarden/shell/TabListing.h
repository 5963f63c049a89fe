#pragma once

#include "Tonewarden/integrations/BrowserTab.h"

#include <QRectF>
#include <QString>

#include <cstddef>
#include <vector>

class QFont;
class QPainter;
class QWidget;

namespace tw {

// What the two browser tab lists share: the order of the tabs, the host letter badge and the
// counting texts. The texts are looked up in the translation tables (context "TabListing")
// as whole formats, so a translation may reorder the number and the word. Main thread only.
class TabListing {
public:
    TabListing() = delete;

    static constexpr std::size_t compactLimit = 8;

    // Active tabs first, then by title under the localized case-insensitive comparison; ties
    // keep the delivered order. The argument is not changed.
    static std::vector<BrowserTab> sorted(const std::vector<BrowserTab>& tabs);
    // The upper-cased first letter of the address's host once every "www." is removed; "?"
    // for text that is no address, an address without a host, or a host that is nothing else.
    static QString hostLetter(const std::string& urlString);

    // "tab" for exactly one, else "tabs".
    static QString word(std::size_t count);
    static QString fullHeader(std::size_t count); // "3 tabs open"
    static QString compactHeader(std::size_t count); // "3 tabs"
    static QString overflow(std::size_t count); // "+ 4 more" for 12 tabs
    static QString activeMark(); // "active"

    // A row's title as it is drawn in `room`: cut in the middle when too wide.
    static QString shownTitle(const BrowserTab& tab, const QFont& font, qreal room);
    // A row's help: the tab's address, as written, as its tooltip (and so its accessible
    // description), and its whole title as its accessible name, marked for an active tab.
    static void setRowHelp(QWidget& row, const BrowserTab& tab);

    // The letter badge: a rounded square tinted for the active tab, the letter centred on it.
    static void paintBadge(QPainter& painter, const QRectF& box, const QString& letter, bool active,
        qreal radius, qreal fontSize);
};

} // namespace tw
