#pragma once
// The application's badge on Linux docks: the launcher-entry interface
// (com.canonical.Unity.LauncherEntry) on the session bus. Every change goes
// out as an "Update" signal; a dock that starts later asks with "Query".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "shell/platform/badge.h"

namespace qv::shell::platform {

// "application://" + the desktop entry's file name.
std::string launcher_entry_app_uri(std::string_view desktop_entry);

class LauncherEntry final : public AppBadge {
public:
    // Updates waiting for the connection to be made, at most; one more fails
    // at once.
    static constexpr std::size_t max_updates_waiting = 64;

    // `desktop_entry`: the desktop entry's name without ".desktop". Exports the
    // entry on the session bus once a connection is made (started here, not
    // waited for), and again on a later connection. Setting a count makes
    // the connection when there is none yet, without waiting for it: the
    // outcome comes once the connection is made or has failed (at most the
    // bus's connect timeout).
    explicit LauncherEntry(std::string desktop_entry);
    ~LauncherEntry() override;
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // Shows `count` on the badge; none hides it. Fails when no session bus can
    // be reached or the signal cannot be sent.
    void set_count(std::optional<std::int64_t> count, BadgeSet set) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv::shell::platform
