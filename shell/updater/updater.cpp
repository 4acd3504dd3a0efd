/*
 * Checks the configured endpoints for a release record newer than the running version and, when
 * asked, downloads its package to a temporary file, verifies its minisign signature and installs
 * it. make_updater checks the options once and bundles them with the folder names in a shared
 * Prepared. EndpointUpdater::check fetches and reads the record, and each offer it returns is a
 * PendingUpdate sharing that Prepared, so the options outlive the updater. updater_request builds
 * every request from the same options; the requests differ only in accepted type, deadline and
 * allowed schemes.
 */
#include <nlohmann/json.hpp>

#include "shell/updater/endpoint_url.h"
#include "shell/updater/mapped_file.h"
#include "shell/updater/minisign.h"
#include "shell/updater/release_record.h"
#include "shell/updater/updater_options.h"

namespace qv::shell::updater {

namespace {

// Returned when every endpoint was tried and none left a transport or record error to report, for
// example when each answered a non-2xx status.
constexpr std::string_view no_valid_record = "Could not fetch a valid release JSON from the remote";

// Any 2xx counts. 204 is among them, and the caller treats it as no offer.
bool is_success(long status) { return status >= 200 && status <= 299; }

// Everything one updater works with, checked once when it is made.
struct Prepared {
    UpdaterOptions options;
    // Derived from options.product_name by make_updater, so these names always match the options
    // beside them.
    UpdateFolders folders;
};

// The release record and its redirects are https only. The package and its
// redirects may be plain http too: its bytes are bound by the signature that
// the record brings over https, so a substituted package fails verification.
constexpr net::AllowedSchemes package_schemes = net::AllowedSchemes::http_and_https;

// A request of the updater: its trust, redirects and time bounds.
net::HttpRequest updater_request(const Prepared& prepared, Url url, std::string_view accept,
                                 std::chrono::milliseconds deadline,
                                 net::AllowedSchemes schemes = net::AllowedSchemes::https) {
    const UpdaterOptions& options = prepared.options;
    net::HttpRequest request(std::move(url));
    request.schemes = schemes;
    request.headers = {"Accept: " + std::string(accept)};
    request.user_agent = updater_user_agent(prepared.folders, options.current_version);
    // Redirects are capped at max_redirects and held to the same schemes as the first URL, so an
    // https-only request cannot be redirected to plain http.
    request.redirects = {options.http.max_redirects, schemes};
    request.extra_ca_file = options.http.extra_ca_file;
    request.connect_timeout = options.http.connect_timeout;
    // The deadline is an absolute point taken now, so the request is built just before it is sent:
    // the 30 s of record_deadline count from this call.
    request.deadline = net::Clock::now() + deadline;
    request.low_speed = options.http.low_speed;
    return request;
}

class PendingUpdate final : public AvailableUpdate {
public:
    // version_ is set from the parameter before record_ takes it by move. This holds only because
    // version_ is declared before record_.
    PendingUpdate(std::shared_ptr<const Prepared> prepared, ReleaseRecord record, ReleasePlatformEntry package)
        : prepared_(std::move(prepared)), version_(record.version.to_string()), record_(std::move(record)),
          package_(std::move(package)) {}

    const std::string& version() const override { return version_; }

    Result<void> download_and_install(const ChunkCallback& on_chunk,
                                      const DownloadCompleteCallback& on_complete) override {
        // The package goes to a file in a temporary folder, never whole into
        // memory.
        const UpdaterOptions& options = prepared_->options;
        // Each call makes a fresh folder with the download prefix for its package file.
        auto download_folder = TemporaryFolder::make(*options.files, prepared_->folders.download_prefix());
        if (!download_folder) return std::move(download_folder).take_error();
        const std::filesystem::path package_file = download_folder->path() / "package.tar.gz";
        // A failed download ends here, before on_complete, so the callback only reports a body
        // that arrived with a 2xx status and no body error.
        if (auto downloaded = download(package_file, on_chunk); !downloaded) return downloaded;
        if (on_complete) on_complete();
        // The mapping stays open until the function returns, so verification and install read the
        // same bytes.
        auto package = MappedFile::open(package_file);
        if (!package) return std::move(package).take_error();
        // Nothing is installed unless the bytes match the signature from the release record under
        // the configured public key.
        if (auto verified = verify_minisign(options.config.pubkey, package_.signature, package->bytes()); !verified)
            return verified;
        const InstallEnvironment env{*options.files, *options.processes, prepared_->folders, options.executable,
                                     options.extraction};
        return install_package(package->bytes(), options.install_target, env);
    }

private:
    Result<void> download(const std::filesystem::path& file, const ChunkCallback& on_chunk) {
        const UpdaterOptions& options = prepared_->options;
        net::HttpRequest request = updater_request(*prepared_, package_.url, "application/octet-stream",
                                                   options.http.package_deadline, package_schemes);
        // The body is written to the package file, not kept in memory, and max_body_bytes bounds
        // it at 512 MiB by default.
        request.body = net::BodyTarget::file;
        request.body_file = file;
        request.max_body_bytes = options.http.max_package_bytes;
        request.on_chunk = on_chunk;
        auto response = options.http_client->get(request);
        if (!response) return std::move(response).take_error();
        // The status is checked before body_error, so a 404 is reported as "Download request
        // failed with status: 404 Not Found".
        if (!is_success(response->status))
            return fail("Download request failed with status: " + std::to_string(response->status) + " " +
                        std::string(net::canonical_reason(response->status)));
        if (response->body_error) return fail(*response->body_error);
        return {};
    }

    std::shared_ptr<const Prepared> prepared_;
    std::string version_;
    ReleaseRecord record_;  // notes and publication time travel with the offer
    ReleasePlatformEntry package_;
};

class EndpointUpdater final : public Updater {
public:
    // options_ refers into the Prepared that prepared_ owns. prepared_ is declared first, so it is
    // set before options_ reads it, and the reference lives as long as the updater.
    explicit EndpointUpdater(std::shared_ptr<const Prepared> prepared)
        : prepared_(std::move(prepared)), options_(prepared_->options) {}

    Result<std::unique_ptr<AvailableUpdate>> check() override {
        auto record = fetch_release_record();
        if (!record) return std::move(record).take_error();
        // The service answered 204: no offer, and no platform lookup.
        if (!*record) return std::unique_ptr<AvailableUpdate>{};

        // Looked up whether or not the offer is newer: a record without this
        // platform is a failure either way.
        auto package = release_download(**record, release_platform_keys(options_.release));
        if (!package) return std::move(package).take_error();
        // Equal versions count as no update: a record of 1.2.0 checked by 1.2.0 yields a null
        // pointer, as does an older record.
        if ((*record)->version <= options_.current_version) return std::unique_ptr<AvailableUpdate>{};
        return std::unique_ptr<AvailableUpdate>(
            std::make_unique<PendingUpdate>(prepared_, std::move(**record), std::move(*package)));
    }

private:
    // Asks the endpoints in order. None: the service answered 204.
    Result<std::optional<ReleaseRecord>> fetch_release_record() {
        // The latest transport or record-format error, returned only if no later endpoint gives a
        // record.
        std::optional<Error> remembered;
        for (const Url& endpoint : options_.config.endpoints) {
            auto url = fill_endpoint_template(endpoint, options_.current_version, options_.release);
            // A template that cannot be filled fails the whole check at once, without trying the
            // next endpoint.
            if (!url) return std::move(url).take_error();
            net::HttpRequest request =
                updater_request(*prepared_, std::move(*url), "application/json", options_.http.record_deadline);
            request.max_body_bytes = options_.http.max_record_bytes;
            auto response = options_.http_client->get(request);
            if (!response) {
                remembered = std::move(response).take_error();
                continue;
            }
            // A non-2xx status is skipped without being remembered. If every endpoint does this,
            // the result is no_valid_record.
            if (!is_success(response->status)) continue;
            if (response->status == 204) return std::optional<ReleaseRecord>{};
            // From here a failure ends the check instead of moving on: a body that could not be
            // read in full, or one that is not JSON.
            if (response->body_error) return fail(*response->body_error);
            // Parses without exceptions: a malformed body yields a discarded value instead of
            // throwing.
            auto json = nlohmann::json::parse(response->body, nullptr, false);
            if (json.is_discarded()) return fail("failed to parse the release JSON: the body is not JSON");
            auto record = read_release_record(json);
            // JSON of the wrong shape is treated like a transport failure: it is remembered and
            // the next endpoint is tried.
            if (!record) {
                remembered = std::move(record).take_error();
                continue;
            }
            return std::optional<ReleaseRecord>{std::move(*record)};
        }
        // When several endpoints fail, only the last remembered error is returned.
        if (remembered) return std::move(*remembered);
        return fail(std::string(no_valid_record));
    }

    std::shared_ptr<const Prepared> prepared_;
    const UpdaterOptions& options_;
};

}  // namespace

// For stem "quorvanta" and version 1.4.2 this gives "quorvanta-updater/1.4.2".
std::string updater_user_agent(const UpdateFolders& folders, const SemVer& current_version) {
    return folders.stem() + "-updater/" + current_version.to_string();
}

// The checks run in this order and the first that fails is returned. The last one fails when the
// product name gives no folder names.
Result<std::unique_ptr<Updater>> make_updater(UpdaterOptions options) {
    if (options.config.endpoints.empty()) return fail("the updater settings hold no endpoint");
    if (options.install_target.empty()) return fail("the install target could not be determined");
    if (options.executable.empty()) return fail("the running program's place in the install target is unknown");
    auto folders = UpdateFolders::for_product(options.product_name);
    if (!folders) return std::move(folders).take_error();
    return std::unique_ptr<Updater>(std::make_unique<EndpointUpdater>(
        std::make_shared<const Prepared>(Prepared{std::move(options), std::move(*folders)})));
}

}  // namespace qv::shell::updater
