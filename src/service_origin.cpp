#include "src/service_origin.h"

#include <string>

#include "base/text/ascii.h"
#include "shell/fatal.h"

namespace qv::program {
namespace {

// The deep-link table: host and trimmed path, compared byte for byte.
std::string target_path(std::string_view host, std::string_view path) {
    if (host == "auth" && path == "callback") return "/auth/callback";
    if (host == "workorder" && !path.empty() && path.find('/') == std::string_view::npos) {
        return "/workorders/" + std::string(path);
    }
    if (host == "login") return "/login";
    return "/";
}

}  // namespace

const Url& remote_base_url(const shell::ShellHandle& handle) {
    const std::optional<Url>& base = handle.context().config.network.service_base_url;
    // Every context the program is built with has one (config::network_settings).
    if (!base) shell::fatal("default url: the application context holds no service origin");
    return *base;
}

std::optional<Url> deep_link_target(const Url& base, const Url& link) {
    if (link.scheme() != product::url_scheme) return std::nullopt;
    // A non-special scheme keeps its host as written (an opaque host), so
    // letter case and percent-escapes take part in the comparison.
    const std::string_view host = link.host().value_or(std::string_view{});
    const std::string_view path = text::trim(link.path(), "/");
    auto target = base.join(target_path(host, path));
    if (!target) return std::nullopt;
    target->set_query(link.query());
    target->set_fragment(link.fragment());
    return std::move(target).value();
}

}  // namespace qv::program
