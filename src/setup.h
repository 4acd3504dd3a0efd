#pragma once
// The setup hook: completes the application once the event loop has started.

#include <optional>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/shell.h"
#include "src/services.h"
#include "src/start_up_links.h"

namespace qv::program {

// In order: the updater, the start URL, the first mappable launch link, the
// health check, the deep-link listener, the main window (the service, or the
// offline window; on the last link handed over during the check, if any),
// the update thread.
Result<void> app_setup(shell::ShellHandle handle);
// The same with `services`; `links`, when given, were read before the health
// check was sent and have held the deliveries since (else they are read at
// their step).
Result<void> app_setup_with(shell::ShellHandle handle, const Services& services,
                            std::shared_ptr<StartUpLinks> links = nullptr);

// The main window when the service is not healthy: no page global, no
// policies; its first page is the embedded offline page, or `first_page`.
Result<std::shared_ptr<shell::AppWindow>> create_offline_window(const shell::ShellHandle& handle,
                                                                std::optional<Url> first_page = std::nullopt);

}  // namespace qv::program
