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
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
    WebKitUserMessage* reply = webkit_user_message_new(name, bytes);
    webkit_user_message_send_reply(message.get(), reply);
}

// The command name with its length: a NUL inside it is part of the name.
std::string command_name(GVariant* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &size, 1));
    return data ? std::string(data, size) : std::string();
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
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_bridge::call_parameters_type))) {
        reply.reject("page bridge: malformed call");
        return TRUE;
    }
    const char* frame_uri = nullptr;
    GVariant* command_bytes = nullptr;
    const char* args_json = nullptr;
    g_variant_get(parameters, "(&s@ay&s)", &frame_uri, &command_bytes, &args_json);
    std::string command = command_name(command_bytes);
    g_variant_unref(command_bytes);
    nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_discarded()) {
        reply.reject("page bridge: the arguments are not JSON");
        return TRUE;
    }
    std::string label = view_label(view);
    PageCall call{label, label, frame_uri, std::move(command), std::move(args), PayloadKind::json};
    static_cast<Core*>(data)->page_bridge().invoke(std::move(call), std::move(reply));
    return TRUE;
}

}  // namespace

void connect_page_bridge(WebKitWebView* view, Core& core) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &core);
}

}  // namespace qv::shell::gtk
