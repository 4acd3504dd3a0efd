// A small test program: the window shell on the GTK backend with the
// program's application context, but none of its plugins or policies.
// It opens one window "main" on the URL given as its argument (or on the
// embedded start page for "embedded"). It answers two application commands
// itself: "desktop_info" with {"probe": true}, and "desktop_reload_remote" by
// opening the service's start page in "main".

#include <cstdio>
#include <string>

#include "config/build_settings.h"
#include "config/embedded/embedded.h"
#include "config/generated_context.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/shell.h"

using namespace qv;

namespace {

Result<shell::PageSource> page_of(const std::string& argument) {
    if (argument == "embedded") return shell::PageSource{shell::EmbeddedPage{"index.html"}};
    auto url = Url::parse(argument);
    if (!url) return std::move(url).take_error();
    return shell::PageSource{shell::ExternalPage{std::move(*url)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_probe URL|embedded\n");
        return 2;
    }
    auto page = page_of(argv[1]);
    if (!page) {
        std::fprintf(stderr, "shell_probe: %s\n", page.error().c_str());
        return 2;
    }
    shell::Builder builder(shell::make_gtk_backend());
    builder.invoke_handler([](shell::CommandCall& call) {
        if (call.command() == "desktop_info") {
            call.resolve({{"probe", true}});
            return true;
        }
        if (call.command() == "desktop_reload_remote") {
            auto start = Url::parse(std::string(settings::service_origin) + "/workorders");
            auto main_window = call.handle().get_window("main");
            if (!start || !main_window) return false;
            (void)main_window->navigate(*start);
            call.resolve(true);
            return true;
        }
        return false;
    });
    builder.setup([page = *page](shell::ShellHandle handle) -> Result<void> {
        shell::WindowBuilder window(handle, "main", page);
        window.title("Quorvanta probe").inner_size(1000, 700).center();
        auto built = window.build();
        if (!built) return std::move(built).take_error();
        return {};
    });
    auto app = builder.build(config::generated_context(config::make_program_asset_table()));
    if (!app) {
        std::fprintf(stderr, "shell_probe: %s\n", app.error().c_str());
        return 1;
    }
    app->run();
    return 0;
}
