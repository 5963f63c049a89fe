#include "Platform/linux/ThreadNice.h"

#include <systemd/sd-bus.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tw {

namespace {
    constexpr std::uint64_t answerTimeoutMicroseconds = 2'000'000;

    // RealtimeKit's answer to MakeThreadHighPriority, or its error.
    bool askRealtimeKit(pid_t thread, int nice, std::string& why)
    {
        sd_bus* bus = nullptr;
        if (int result = sd_bus_open_system(&bus); result < 0) {
            why = std::string("no system bus: ") + std::strerror(-result);
            return false;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        int result = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.RealtimeKit1",
            "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1", "MakeThreadHighPriority");
        if (result >= 0)
            result = sd_bus_message_append(call, "ti", std::uint64_t(thread), std::int32_t(nice));
        // The caller waits: a RealtimeKit that does not answer soon is taken as none.
        if (result >= 0)
            result = sd_bus_call(bus, call, answerTimeoutMicroseconds, &error, &reply);
        if (result < 0)
            why = std::string("RealtimeKit: ") + (error.message ? error.message : std::strerror(-result));
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
        return result >= 0;
    }
}

bool raiseThreadNice(pid_t thread, int nice, std::string& why)
{
    // On Linux a thread ID names that thread alone. A thread that runs ahead already (started
    // at a lower nice) keeps that.
    errno = 0;
    if (const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(thread)); errno == 0 && now <= nice)
        return true;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0)
        return true;
    const std::string direct = std::strerror(errno);
    if (askRealtimeKit(thread, nice, why))
        return true;
    why = direct + "; " + why;
    return false;
}

} // namespace tw
