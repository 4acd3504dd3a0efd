// decide-policy: navigations are put to the window's navigation policy;
// requests for new windows go on to the create signal (popup_requests.cpp);
// responses keep the engine's own choice (a response it cannot show becomes
// a download, downloads.cpp).

#include "base/url/url.h"
#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

// Only a navigation to an absolute URL is asked about; any other is allowed.
// NOTE: WebKitGTK tells a navigation that will become a download only at the
// response, after this question; such a navigation is therefore asked about
// here like any other (the policies allow the http(s), data and blob URLs
// downloads come from).
bool navigation_allowed(WebKitWebView* view, WebKitNavigationPolicyDecision* decision, Core& core) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    Result<Url> url = Url::parse(webkit_uri_request_get_uri(request));
    if (!url) return true;
    return core.decide_navigation(view_label(view), *url);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (navigation_allowed(view, WEBKIT_NAVIGATION_POLICY_DECISION(decision), *static_cast<Core*>(data)))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_use(decision);  // the create signal decides
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    default:
        return FALSE;
    }
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view, Core& core) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
}

}  // namespace qv::shell::gtk
