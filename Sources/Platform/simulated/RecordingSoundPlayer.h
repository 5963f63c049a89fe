#pragma once

#include "Platform/SoundPlayer.h"

#include <vector>

namespace tw {

// Remembers which sounds were played, in order. Main thread.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    void play(const std::string& name) override { played_.push_back(name); }
    const std::vector<std::string>& played() const { return played_; }
    void clear() { played_.clear(); }

private:
    std::vector<std::string> played_;
};

} // namespace tw
