/*
 * Plays the program's sound names through a libcanberra context created once. Names without a
 * theme event, or a context that failed to be created, play nothing, and only the first failing
 * play is logged.
 */
#include "Platform/linux/CanberraSoundPlayer.h"

#include <canberra.h>

namespace tw {

CanberraSoundPlayer::CanberraSoundPlayer()
{
    if (ca_context_create(&context_) != CA_SUCCESS) {
        // Cleared on failure, so play and the destructor can treat null as no context.
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Tonewarden", CA_PROP_APPLICATION_ID,
        "app.tonewarden", nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    if (context_)
        ca_context_destroy(context_);
}

std::optional<std::string> CanberraSoundPlayer::themeEvent(const std::string& name)
{
    static const std::map<std::string, std::string> events {
        { "Glass", "complete" },
        { "Hero", "alarm-clock-elapsed" },
    };
    auto found = events.find(name);
    if (found == events.end())
        return std::nullopt;
    return found->second;
}

void CanberraSoundPlayer::play(const std::string& name)
{
    auto event = themeEvent(name);
    if (!event || !context_)
        return;
    // The property list ends with nullptr, which the variadic call requires.
    int result = ca_context_play(context_, 0, CA_PROP_EVENT_ID, event->c_str(), CA_PROP_EVENT_DESCRIPTION,
        name.c_str(), nullptr);
    if (result != CA_SUCCESS && !reportedFailure_) {
        reportedFailure_ = true;
        logger_.log("could not play the sound " + name + ": " + ca_strerror(result));
    }
}

} // namespace tw
