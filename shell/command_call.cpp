/*
 * One page call with its arguments, its payload kind, the labels of the window and web view it
 * came from, and a pair of reply callbacks. The first resolve or reject answers it, and every
 * later answer is ignored.
 */
#include <utility>

#include "shell/shell.h"

namespace qv::shell {

CommandCall::CommandCall(std::string command, nlohmann::json args, PayloadKind payload, std::string window_label,
                         std::string webview_label, ShellHandle handle, Reply reply)
    : command_(std::move(command)),
      args_(std::move(args)),
      payload_(payload),
      window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      handle_(std::move(handle)),
      reply_(std::move(reply)) {}

void CommandCall::resolve(nlohmann::json value) {
    if (answered_) return;  // a call is answered once
    answered_ = true;
    // An empty callback still leaves the call marked as answered.
    if (reply_.resolve) reply_.resolve(std::move(value));
}

void CommandCall::reject(std::string error) {
    if (answered_) return;
    answered_ = true;
    if (reply_.reject) reply_.reject(std::move(error));
}

}  // namespace qv::shell
