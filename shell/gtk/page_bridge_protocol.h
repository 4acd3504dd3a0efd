#pragma once
// The messages between the page bridge's web-process end
// (web_extension/page_bridge_extension.cpp) and the UI process.
//
// A call: message `call_message` with parameters (s frame_uri, ay command,
// s args_json). The reply: `reply_resolved` with the result as JSON text, or
// `reply_rejected` with the error text, each as bytes (ay). Texts that a page
// or the shell may fill with anything (a command name, an error that quotes
// it) travel as bytes with their length, so a NUL inside them is kept.

namespace qv::shell::gtk::page_bridge {

inline constexpr const char* transport_function = "__QV_IPC__";
inline constexpr const char* call_message = "qv-page-call";
inline constexpr const char* reply_resolved = "qv-resolved";
inline constexpr const char* reply_rejected = "qv-rejected";
inline constexpr const char* call_parameters_type = "(says)";
inline constexpr const char* reply_parameters_type = "ay";
// The build's version (QV_PAGE_BRIDGE_VERSION, set by the build for the
// backend and the module alike): the UI process hands it to the module when
// it starts, and a module of another version refuses to serve.
inline constexpr const char* module_version = QV_PAGE_BRIDGE_VERSION;
// Name of the folder beside the executable that holds the web-process module.
inline constexpr const char* extension_folder = "web-extensions";

}  // namespace qv::shell::gtk::page_bridge
