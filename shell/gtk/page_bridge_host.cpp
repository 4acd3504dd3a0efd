// The page bridge's end in the UI process: a call from the web-process module
// (frame URL, command, arguments) goes to the core with the label of the
// window whose web view sent it; the answer goes back as the message's reply.

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/page_bridge_protocol.h"

namespace qv::shell::gtk {

namespace {

using MessageRef = std::shared_ptr<WebKitUserMessage>;

void send_reply(const MessageRef& message, const char* name, const std::string& text) {
    WebKitUserMessage* reply = webkit_user_message_new(name, g_variant_new_string(text.c_str()));
    webkit_user_message_send_reply(message.get(), reply);
}

CommandCall::Reply reply_to(WebKitUserMessage* message) {
    MessageRef held(WEBKIT_USER_MESSAGE(g_object_ref(message)), [](WebKitUserMessage* m) { g_object_unref(m); });
    return CommandCall::Reply{
        [held](nlohmann::json value) {
            send_reply(held, page_bridge::reply_resolved,
                       value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        },
        [held](std::string error) { send_reply(held, page_bridge::reply_rejected, error); },
    };
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), page_bridge::call_message) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    CommandCall::Reply reply = reply_to(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
        reply.reject("page bridge: malformed call");
        return TRUE;
    }
    const char* frame_uri = nullptr;
    const char* command = nullptr;
    const char* args_json = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &frame_uri, &command, &args_json);
    nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded()) {
        reply.reject("page bridge: the arguments are not JSON");
        return TRUE;
    }
    std::string label = view_label(view);
    PageCall call{label, label, frame_uri, command, std::move(args), PayloadKind::json};
    static_cast<Core*>(data)->invoke_from_page(std::move(call), std::move(reply));
    return TRUE;
}

}  // namespace

void connect_page_bridge(WebKitWebView* view, Core& core) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &core);
}

}  // namespace qv::shell::gtk
