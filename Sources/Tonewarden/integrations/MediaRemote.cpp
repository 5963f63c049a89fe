/*
 * Turns the now-playing source's callback requests into completions that run exactly once. askOnce
 * is the shared path: it passes the request a finish function, and whichever comes first wins, the
 * source's answer or the scheduler's timeout. The application request turns the process ID it
 * receives into a bundle ID by scanning the workspace's running applications.
 */
#include "Tonewarden/integrations/MediaRemote.h"

#include <memory>

namespace tw {

namespace {

    // Asks once and completes once: with the first answer, or with none when the question
    // cannot be asked or when no answer comes in time.
    template <class Answer, class Ask>
    void askOnce(Scheduler& scheduler, Ask ask, std::function<void(std::optional<Answer>)> completion)
    {
        // Shared by finish and the timeout callback, so it lives until the last of them is gone;
        // done turns every call after the first into a no-op.
        struct Pending {
            std::function<void(std::optional<Answer>)> completion;
            Scheduler::Handle timeout = 0;
            bool done = false;
        };
        auto pending = std::make_shared<Pending>(Pending { std::move(completion) });
        auto finish = [pending, &scheduler](std::optional<Answer> answer) {
            if (pending->done)
                return;
            pending->done = true;
            if (pending->timeout != 0)
                scheduler.cancel(pending->timeout);
            // Moved out and called from a local, so the record no longer holds the completion once
            // it has run.
            auto completion = std::move(pending->completion);
            completion(std::move(answer));
        };
        // ask returns false when the question cannot be put; the completion then runs at once,
        // inside this call.
        if (!ask(finish)) {
            finish(std::nullopt);
            return;
        }
        // The answer may already have arrived synchronously inside ask; no timeout is armed then.
        if (!pending->done)
            pending->timeout = scheduler.after(MediaRemote::answerTimeout, [finish] { finish(std::nullopt); });
    }

} // namespace

MediaRemote::MediaRemote(NowPlayingSource& source, const Workspace& workspace, Scheduler& scheduler)
    : source_(source), workspace_(workspace), scheduler_(scheduler)
{
}

void MediaRemote::nowPlayingInfo(std::function<void(std::optional<NowPlayingInfo>)> completion)
{
    askOnce<NowPlayingInfo>(scheduler_, [this](auto finish) {
        return source_.requestNowPlayingInfo([finish](std::optional<NowPlayingInfo> info) {
            finish(std::move(info));
        });
    }, std::move(completion));
}

void MediaRemote::nowPlayingApplication(std::function<void(std::optional<std::string>)> completion)
{
    const Workspace& workspace = workspace_;
    askOnce<std::string>(scheduler_, [this, &workspace](auto finish) {
        return source_.requestNowPlayingApplicationPID([finish, &workspace](std::int32_t processID) {
            // A process ID below 1 completes with none, without a workspace lookup.
            if (processID < 1)
                return finish(std::nullopt);
            // The first running application with that process ID wins; when none matches, the
            // completion gets none.
            for (const auto& app : workspace.runningApplications())
                if (app.processIdentifier == processID)
                    return finish(app.bundleIdentifier);
            finish(std::nullopt);
        });
    }, std::move(completion));
}

} // namespace tw
