// Downloads: the web view proposes a destination, the window's download
// handler chooses it (requested stage), and hears how it ended (finished
// stage). A download whose URL is not absolute is cancelled before any stage;
// a window without a download handler downloads nothing.

#include <system_error>

#include "base/url/url.h"
#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

struct DownloadState {
    Core* core = nullptr;
    std::string window_label;
    Url url;  // absolute: checked when the download started
    bool failed = false;
    bool refused = false;  // cancelled at the requested stage: no finished stage
};

// The entry itself: a dangling symbolic link takes its name too.
// The engine writes a download under its destination's name with this
// ending and renames it when it has ended: the name must leave room for it.
constexpr std::string_view in_progress_ending = ".wkdownload";
constexpr std::size_t longest_name_on_disk = 255;

bool something_exists_at(const std::filesystem::path& path) {
    std::error_code error;
    (void)std::filesystem::symlink_status(path, error);
    return !error;
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    ShellHandle handle = state->core->handle();
    Result<std::filesystem::path> folder = handle.download_dir();
    DownloadStage stage = DownloadRequested{
        state->url, proposed_download_destination(folder ? *folder : handle.temp_dir(), suggested ? suggested : ""),
        longest_name_on_disk - in_progress_ending.size()};
    if (!state->core->decide_download(state->window_label, stage)) {
        state->refused = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto& destination = std::get<DownloadRequested>(stage).destination;
    // A fresh home has no Downloads folder yet; the engine does not make it.
    g_mkdir_with_parents(destination.parent_path().c_str(), 0755);
    gchar* uri = g_filename_to_uri(destination.c_str(), nullptr, nullptr);
    if (!uri) {
        state->refused = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    // Never over an existing file: the engine fails the download instead.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_failed(WebKitDownload* /*download*/, GError* /*error*/, gpointer data) {
    static_cast<DownloadState*>(data)->failed = true;
}

void on_finished(WebKitDownload* /*download*/, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    if (state->refused) return;
    // NOTE: the finished stage carries no path, as on the engine the
    // program's handler was written for.
    DownloadStage stage = DownloadFinished{state->url, std::nullopt, !state->failed};
    (void)state->core->decide_download(state->window_label, stage);
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    Result<Url> url = Url::parse(uri ? uri : "");
    if (!url) {
        webkit_download_cancel(download);
        return;
    }
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* state = new DownloadState{static_cast<Core*>(data), view ? view_label(view) : "", std::move(*url)};
    g_object_set_data_full(G_OBJECT(download), "qv-download", state,
                           [](gpointer owned) { delete static_cast<DownloadState*>(owned); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

std::filesystem::path proposed_download_destination(const std::filesystem::path& folder, std::string_view suggested) {
    std::filesystem::path first = folder / std::filesystem::path(std::string(suggested));
    if (suggested.empty() || !something_exists_at(first)) return first;
    const std::size_t dot = suggested.find('.');
    const std::string stem(suggested.substr(0, dot));
    const std::string extension(dot == std::string_view::npos ? std::string_view() : suggested.substr(dot));
    for (unsigned long n = 1;; ++n) {
        std::filesystem::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!something_exists_at(candidate)) return candidate;
    }
}

void connect_downloads(WebKitWebContext* context, Core& core) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &core);
}

}  // namespace qv::shell::gtk
