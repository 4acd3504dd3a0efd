// The page bridge's end inside the web process. For every frame, when its
// window object is made, it defines `window.__QV_IPC__(command, args)`: a
// native function that sends the call to the UI process and returns a
// promise of the answer. The calling frame's URL is read here, from the
// engine, when the call is made; nothing the page passes can name another
// origin. The UI process judges the call by that URL.

#include <cstdint>

#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/page_bridge_protocol.h"

namespace {

using namespace qv::shell::gtk::page_bridge;

WebKitWebExtension* the_extension = nullptr;

// One call in flight: its promise's two ends, until the reply comes.
struct PendingCall {
    JSCValue* resolve = nullptr;
    JSCValue* reject = nullptr;
};

struct CallRequest {
    guint64 page_id = 0;
    GVariant* parameters = nullptr;  // floating until a message takes it
};

void reject_with(JSCValue* reject, const char* text) {
    JSCValue* result = jsc_value_function_call(reject, G_TYPE_STRING, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

// Rejects with the whole text, a NUL inside it included.
void reject_with_bytes(JSCValue* reject, GBytes* text) {
    JSCValue* value = jsc_value_new_string_from_bytes(jsc_value_get_context(reject), text);
    JSCValue* result = jsc_value_function_call(reject, JSC_TYPE_VALUE, value, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(value);
}

// A reply's text with its length; empty when the reply carries none.
GBytes* reply_text(WebKitUserMessage* reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(reply_parameters_type))) {
        return g_bytes_new(nullptr, 0);
    }
    return g_variant_get_data_as_bytes(parameters);
}

void finish_pending(PendingCall* pending) {
    g_object_unref(pending->resolve);
    g_object_unref(pending->reject);
    delete pending;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        reject_with(pending->reject, error ? error->message : "page bridge: no reply");
        g_clear_error(&error);
        finish_pending(pending);
        return;
    }
    const char* name = webkit_user_message_get_name(reply);
    GBytes* text = reply_text(reply);
    if (g_strcmp0(name, reply_resolved) == 0) {
        // JSON text holds no NUL of its own (it writes one as an escape).
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(text, &size));
        char* json = g_strndup(bytes, size);
        JSCContext* context = jsc_value_get_context(pending->resolve);
        JSCValue* value = jsc_value_new_from_json(context, json);
        g_free(json);
        if (!value) value = jsc_value_new_null(context);
        jsc_context_clear_exception(context);
        JSCValue* called = jsc_value_function_call(pending->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE);
        if (called) g_object_unref(called);
        g_object_unref(value);
    } else {
        reject_with_bytes(pending->reject, text);
    }
    g_bytes_unref(text);
    g_object_unref(reply);
    finish_pending(pending);
}

// The promise's executor: sends the call and keeps the promise's ends until
// the reply arrives.
void send_call(JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* request = static_cast<CallRequest*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(the_extension, request->page_id);
    if (!page) {
        reject_with(reject, "page bridge: the page is gone");
        return;
    }
    auto* pending = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
    WebKitUserMessage* message = webkit_user_message_new(call_message, request->parameters);
    request->parameters = nullptr;  // floating reference taken by the message
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
}

struct FrameBinding {
    guint64 page_id = 0;
    WebKitFrame* frame = nullptr;  // weak pointer, cleared when the frame object goes
    std::uintptr_t document = 0;   // which of the frame's documents it was made for
};

// The frame object outlives its documents: a function kept from an earlier
// document (by a frame of that document's origin) must not call as the page
// the frame shows now. Each new window object gets a new number, kept on the
// frame; a call is made only by the function of the frame's current one.
constexpr const char* document_key = "qv-transport-document";
std::uintptr_t last_document = 0;

std::uintptr_t current_document(WebKitFrame* frame) {
    return reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(frame), document_key));
}

void forget_frame(gpointer data, GObject* /*gone*/) { static_cast<FrameBinding*>(data)->frame = nullptr; }

void free_binding(gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    if (binding->frame) g_object_weak_unref(G_OBJECT(binding->frame), forget_frame, binding);
    delete binding;
}

// Made without the global Promise: in a document its frame has left, the
// global object is the frame's new document's, or nothing.
JSCValue* rejected_promise(JSCContext* context, const char* text) {
    return jsc_value_new_promise(
        context, [](JSCValue* /*resolve*/, JSCValue* reject, gpointer data) { reject_with(reject, static_cast<const char*>(data)); },
        const_cast<char*>(text));
}

// window.__QV_IPC__(command, args)
JSCValue* page_call(GPtrArray* args, gpointer data) {
    auto* binding = static_cast<FrameBinding*>(data);
    JSCContext* context = jsc_context_get_current();
    if (!binding->frame) return rejected_promise(context, "page bridge: the frame is gone");
    if (current_document(binding->frame) != binding->document)
        return rejected_promise(context, "page bridge: the frame shows another page now");
    if (args->len < 1 || !jsc_value_is_string(JSC_VALUE(args->pdata[0])))
        return rejected_promise(context, "page bridge: the command name must be a string");

    // The calling frame's URL as the engine knows it now.
    const char* frame_uri = webkit_frame_get_uri(binding->frame);
    char* args_json = nullptr;
    if (args->len >= 2 && !jsc_value_is_undefined(JSC_VALUE(args->pdata[1]))) {
        args_json = jsc_value_to_json(JSC_VALUE(args->pdata[1]), 0);
        if (!args_json) {
            jsc_context_clear_exception(context);
            return rejected_promise(context, "page bridge: the arguments are not JSON");
        }
    }
    // The name with its length: one with a NUL inside must not arrive as the
    // shorter name before it.
    GBytes* command = jsc_value_to_string_as_bytes(JSC_VALUE(args->pdata[0]));
    GVariant* command_bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, command, TRUE);
    g_bytes_unref(command);
    CallRequest request{binding->page_id, g_variant_new("(s@ays)", frame_uri ? frame_uri : "", command_bytes,
                                                        args_json ? args_json : "{}")};
    g_free(args_json);
    JSCValue* promise = jsc_value_new_promise(context, send_call, &request);
    if (request.parameters) g_variant_unref(g_variant_ref_sink(request.parameters));
    return promise;
}

void define_transport(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer /*data*/) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* binding = new FrameBinding{webkit_web_page_get_id(page), frame, ++last_document};
    g_object_set_data(G_OBJECT(frame), document_key, reinterpret_cast<gpointer>(binding->document));
    g_object_weak_ref(G_OBJECT(frame), forget_frame, binding);
    JSCValue* function = jsc_value_new_function_variadic(context, transport_function, G_CALLBACK(page_call), binding,
                                                         free_binding, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    // Read-only but configurable: the core page script takes it into its
    // closure and deletes the global before any page script runs.
    jsc_value_object_define_property_data(global, transport_function, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

// A module of another version than the program may read its messages
// otherwise: it defines no transport, and pages have no bridge.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* user_data) {
    auto* data = const_cast<GVariant*>(user_data);
    const char* program_version =
        data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING) ? g_variant_get_string(data, nullptr) : "none";
    if (g_strcmp0(program_version, module_version) != 0) {
        g_printerr("page bridge: this module of version %s does not serve a program of version %s\n", module_version,
                   program_version);
        return;
    }
    the_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(define_transport), nullptr);
}
