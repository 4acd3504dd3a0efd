#pragma once
// The toolkit behind the shell. The core (toolkit-free) owns one backend:
// the GTK/WebKitGTK one in the program, the in-memory one in unit tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/shell.h"

namespace qv::shell {

using WindowId = std::uint64_t;

class Backend {
public:
    virtual ~Backend() = default;

    // Called once while the shell is built, before any plugin starts; touches
    // no toolkit. The backend keeps `core` to report page calls, policy
    // questions, downloads and asset requests back to it.
    virtual Result<void> init(Core& core) = 0;
    // Called once after every plugin has started: sets the toolkit and the web
    // engine up. A second launch has handed over and ended before this, so
    // only a launch that goes on needs a display.
    virtual Result<void> start_toolkit() = 0;

    // Starts, ahead of the first window, what a window on `origin` will need
    // and what neither that origin's server nor the user can see (engine
    // processes, name lookups). Main thread; nothing by default.
    virtual void prepare_first_window(const Url& /*origin*/) {}

    // Builds and shows a window (main thread).
    virtual Result<WindowId> create_window(const WindowSpec& spec) = 0;
    virtual Result<void> navigate(WindowId id, const Url& url) = 0;
    virtual Result<void> unminimize(WindowId id) = 0;
    virtual Result<void> show(WindowId id) = 0;
    virtual Result<void> set_focus(WindowId id) = 0;
    // The application's badge (shell/platform/badge.h); none removes it.
    // Main thread; `done` gets the outcome there once it is known.
    virtual void set_badge_count(std::optional<std::int64_t> count, std::function<void(Result<void>)> done) = 0;

    // Runs `task` on the event-loop thread, in the order asked.
    virtual void dispatch(std::function<void()> task) = 0;
    virtual bool on_main_thread() const = 0;

    // Runs the event loop; calls `started` once on the loop's thread when it
    // has started. Returns when the loop ends.
    virtual void run(std::function<void()> started) = 0;
    virtual void quit() = 0;
};

}  // namespace qv::shell
