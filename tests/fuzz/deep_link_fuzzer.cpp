// Deep links from outside: the bytes as the payload of a deep-link event (a
// JSON array of links) handled by the program on the in-memory shell, and as
// one link mapped to its service page.
// Beyond "no crash": every page the main window is sent to, and every page a
// link maps to, is on the service origin; only links of the program's scheme
// map, keeping their query and fragment (percent-encoded for the service's
// scheme, so compared decoded).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/percent_encode.h"
#include "base/url/url.h"
#include "config/network_settings.h"
#include "config/product.h"
#include "src/app_windows.h"
#include "src/deep_links.h"
#include "src/service_origin.h"
#include "tests/support/fake_shell.h"

namespace {

using qv::Url;

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "deep link: %s\n", what.c_str());
    std::abort();
}

// The context the program runs with: the product's, with the network
// settings of this build (the test variant's) as the program's context
// carries them.
qv::shell::AppContext program_context() {
    qv::shell::AppContext context = qv::test_support::product_context();
    context.config.network = qv::config::network_settings();
    return context;
}

// The origin the test settings build into the context.
const std::string& service_origin() {
    static const std::string origin = [] {
        qv::test_support::FakeShell shell;
        shell.build(program_context(), {});
        if (!shell.built()) violation("the shell did not build: " + shell.build_error);
        return qv::program::remote_base_url(shell.handle()).origin();
    }();
    return origin;
}

// A shell with its main window on the start page; made anew once its record
// of window operations has grown long.
class ProgramOnFakeShell {
public:
    qv::test_support::FakeShell& shell() {
        if (!shell_ || shell_->fake->ops().size() > 64) rebuild();
        return *shell_;
    }

private:
    void rebuild() {
        shell_.reset();
        auto made = std::make_unique<qv::test_support::FakeShell>();
        made->build(program_context(), {});
        if (!made->built()) violation("the shell did not build: " + made->build_error);
        auto start = Url::parse(service_origin() + std::string(qv::program::start_path));
        if (!start || !qv::program::create_app_window(made->handle(), "main", std::move(*start), std::nullopt))
            violation("no main window");
        shell_ = std::move(made);
    }

    std::unique_ptr<qv::test_support::FakeShell> shell_;
};

void check_on_service(const std::string& href, std::string_view input) {
    auto url = Url::parse(href);
    if (!url || url->origin() != service_origin()) violation("sent to " + href + " for " + std::string(input));
}

ProgramOnFakeShell& program() {
    static ProgramOnFakeShell program;
    return program;
}

void check_event(std::string_view payload) {
    auto& shell = program().shell();
    const std::size_t before = shell.fake->ops().size();
    qv::program::handle_deep_link_event(shell.handle(), payload);
    const auto ops = shell.fake->ops();
    for (std::size_t i = before; i < ops.size(); ++i) {
        if (ops[i].kind == qv::shell::fake::WindowOp::Kind::navigate) check_on_service(ops[i].url.value_or(""), payload);
    }
}

std::optional<std::string> decoded(std::optional<std::string_view> part) {
    if (!part) return std::nullopt;
    return qv::url::percent_decode(*part);
}

void check_link(std::string_view text) {
    auto link = Url::parse(text);
    if (!link) return;
    const Url& base = qv::program::remote_base_url(program().shell().handle());
    const std::optional<Url> target = qv::program::deep_link_target(base, *link);
    if (!target) return;
    if (link->scheme() != qv::product::url_scheme) violation("mapped a link of another scheme: " + link->href());
    check_on_service(target->href(), text);
    if (decoded(target->query()) != decoded(link->query()) || decoded(target->fragment()) != decoded(link->fragment()))
        violation("lost the query or fragment of " + link->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_event(input);
    check_link(input);
    return 0;
}
