#pragma once

#include <QObject>

#include <string>

namespace tw {

class Defaults;

// The two interface flags views read and the preferences write: whether the duck banner may
// show and whether the scroll wheel over a row's slider changes its gain. Both live in the
// defaults, are on when absent (or not a flag), and are written only through this object so
// every view follows a change at once.
//
// Threads: main thread only. The defaults must outlive the flags.
class InterfaceFlags final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* showDuckBannerKey = "showDuckBanner";
    static constexpr const char* scrollOverRowAdjustsVolumeKey = "scrollOverRowAdjustsVolume";

    explicit InterfaceFlags(Defaults& defaults, QObject* parent = nullptr);

    bool showDuckBanner() const;
    void setShowDuckBanner(bool show);
    bool scrollOverRowAdjustsVolume() const;
    void setScrollOverRowAdjustsVolume(bool adjusts);

signals:
    void showDuckBannerChanged();
    void scrollOverRowAdjustsVolumeChanged();

private:
    bool read(const std::string& key) const;

    Defaults& defaults_;
};

} // namespace tw
