#include "host/navigation/navigation_policy.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/assets/asset_server.h"

namespace korvex::host::navigation {
namespace {

std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(uri.substr(0, colon));
  for (char c : scheme) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

bool is_app_uri(std::string_view uri) {
  const std::string_view origin = assets::kOrigin;
  return uri.substr(0, origin.size()) == origin &&
         (uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
          uri[origin.size()] == '#');
}

bool is_web(const std::string& scheme) { return scheme == "http" || scheme == "https"; }
bool is_handed_over(const std::string& scheme) {
  return scheme == "mailto" || scheme == "tel" || scheme == "korvex-launcher";
}

void hand_over(plugins::Opener& opener, std::string_view uri) {
  if (auto opened = opener.open(uri); !opened) {
    std::fprintf(stderr, "[navigation] %s\n", opened.error().joined().c_str());
  }
}

struct Policy {
  plugins::Opener* opener;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* policy = static_cast<Policy*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The main frame's own document must come from the app origin; anything else is not shown,
    // and the failed load hands the address over (on_load_failed).
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (decide_main_frame(raw ? raw : "") == Decision::Load) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  const Decision d =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? decide_new_window(uri) : decide_navigation(uri);
  switch (d) {
    case Decision::Load:
      webkit_policy_decision_use(decision);
      break;
    case Decision::OpenExternally:
      webkit_policy_decision_ignore(decision);
      hand_over(*policy->opener, uri);
      break;
    case Decision::Refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Every main-frame load of another address ends here: WebKit cannot show mailto:, tel: and
// korvex-launcher: addresses, and web documents are refused at their response (or fail before).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
  const std::string uri = failing_uri ? failing_uri : "";
  if (is_app_uri(uri)) return FALSE;
  if (decide_main_frame(uri) == Decision::OpenExternally) hand_over(*static_cast<Policy*>(data)->opener, uri);
  return TRUE;  // no error page: the app's page stays
}

WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

Decision decide_navigation(std::string_view uri) {
  if (is_app_uri(uri)) return Decision::Load;
  const std::string scheme = scheme_of(uri);
  if (is_web(scheme) || is_handed_over(scheme)) return Decision::Load;  // frames; the main frame is checked at start
  if (scheme == "about" || scheme == "data" || scheme == "blob") return Decision::Load;
  return Decision::Refuse;
}

Decision decide_main_frame(std::string_view uri) {
  if (is_app_uri(uri)) return Decision::Load;
  const std::string scheme = scheme_of(uri);
  if (is_web(scheme) || is_handed_over(scheme)) return Decision::OpenExternally;
  return Decision::Refuse;
}

Decision decide_new_window(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  if (is_web(scheme) || is_handed_over(scheme)) return Decision::OpenExternally;
  return Decision::Refuse;
}

std::string link_interceptor_script() {
  return R"JS((() => {
  'use strict';
  if (window.top !== window || location.origin !== ORIGIN) return;
  document.addEventListener('click', (event) => {
    const start = event.target;
    const link = start && typeof start.closest === 'function' ? start.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (typeof href !== 'string' || !/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    event.preventDefault();
    const host = window.__KORVEX_HOST__;
    if (host) host.invoke('plugin:shell|open', { path: href }).catch((e) => console.error('[shell] open failed', e));
  }, true);
})();
)JS";
}

void attach_navigation_policy(WebKitWebView* view, plugins::Opener& opener) {
  auto* policy = new Policy{&opener};
  g_object_set_data_full(G_OBJECT(view), "korvex-navigation-policy", policy,
                         [](gpointer p) { delete static_cast<Policy*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), policy);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);

  std::string source = link_interceptor_script();
  const std::string origin = "\"" + std::string(assets::kOrigin) + "\"";
  source.replace(source.find("ORIGIN"), 6, origin);
  const std::string allow = std::string(assets::kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

}  // namespace korvex::host::navigation
