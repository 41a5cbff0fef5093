#include "host/navigation/navigation_policy.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/assets/asset_server.h"
#include "host/navigation/frame_guard.h"
#include "host/navigation/input_watch.h"
#include "host/navigation/user_gesture.h"
#include "web_process/view_messages.h"
#include "host/plugins/open_target.h"
#include "velmor/base/log.h"
#include "velmor/base/text.h"

namespace korvex::host::navigation {
namespace {

// How much of a refused address a log line shows.
constexpr std::size_t kLoggedAddressBytes = 200;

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

bool is_web(const std::string& scheme) { return scheme == "http" || scheme == "https"; }
bool is_handed_over(const std::string& scheme) {
  return scheme == "mailto" || scheme == "tel" || scheme == "korvex-launcher";
}
// Documents that never come from the network: empty frames and the page's own data.
bool is_local_document(const std::string& scheme) { return scheme == "about" || scheme == "data" || scheme == "blob"; }

std::string shown(std::string_view uri) { return logged_address(uri); }

constexpr std::string_view kNavigationTag = "[navigation] ";
constexpr char kPolicyKey[] = "korvex-navigation-policy";

struct Policy {
  plugins::Opener* opener;
  std::string app_page;
  FrameOrigins frame_origins;
  FrameRefusalListener on_frame_refused;
  FrameGuard frames;
  WebKitWebView* view = nullptr;
  // The user's real inputs, and which navigation may open an address for which (user_gesture.h).
  UserGestures gestures{};
  // The frame document loads seen going out, numbered; the number outlives nothing.
  std::uint64_t frame_loads = 0;
  // Resources hold this to know the policy (and its view) are still there.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

bool is_frame_origin(std::string_view uri, const FrameOrigins& frame_origins) {
  const std::string origin = web_origin(uri);
  return !origin.empty() && std::find(frame_origins.begin(), frame_origins.end(), origin) != frame_origins.end();
}

// Loads the app page from the main loop, outside the signal that asked for it (a load started
// inside a load-changed handler is lost to the load still being reported).
void load_app_page(WebKitWebView* view, Policy& policy) {
  struct Job {
    GWeakRef view;
    std::string page;
  };
  auto* job = new Job{{}, policy.app_page};
  g_weak_ref_init(&job->view, view);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(&job->view))) {
          webkit_web_view_load_uri(v, job->page.c_str());
          g_object_unref(v);
        }
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        g_weak_ref_clear(&job->view);
        delete job;
      });
}

// Hands the address to the opener for the user's own gesture, as the gesture rule lets it
// (user_gesture.h).
void open_for_the_user(const NavigationRequest& request, Policy& policy, const NavigationSource& source) {
  const GestureVerdict verdict = policy.gestures.take(source);
  if (!verdict.opens) {
    velmor::log_line(kNavigationTag, "refused to open " + shown(request.uri) + ": " + verdict.refusal);
    return;
  }
  if (auto opened = open_externally(*policy.opener, request.uri); !opened)
    velmor::log_line(kNavigationTag, velmor::one_line(opened.error().joined()));
}

void carry_out(Decision decision, WebKitPolicyDecision* policy_decision, const NavigationRequest& request,
               Policy& policy, const NavigationSource& source) {
  switch (decision) {
    case Decision::Load:
      policy.frames.load_admitted(request.uri);
      webkit_policy_decision_use(policy_decision);
      return;
    case Decision::OpenExternally:
      webkit_policy_decision_ignore(policy_decision);
      open_for_the_user(request, policy, source);
      return;
    case Decision::Refuse:
      webkit_policy_decision_ignore(policy_decision);
      velmor::log_line(kNavigationTag,
                       std::string("refused ") + (request.redirect ? "a redirect to " : "") + shown(request.uri));
      return;
  }
}

NavigationRequest request_of(WebKitNavigationAction* action, const char*& raw) {
  raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  NavigationRequest request;
  request.uri = raw ? raw : "";
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  request.redirect = webkit_navigation_action_is_redirect(action);
  request.form = type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  request.link = type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  return request;
}

// A refused origin, or site of an origin, as the log names it: "http://a.example (site \"shop\")".
std::string refused_name(const RefusedFrameOrigin& refused) {
  return refused.site.empty() ? refused.origin : refused.origin + " (site \"" + refused.site + "\")";
}

// Why a navigation to a refused site is refused, in the log.
std::string refusal_words(const RefusedFrameOrigin& refused) {
  const std::string whose = refused.site.empty() ? "its origin" : "its site";
  switch (refused.reason) {
    case FrameRefusalReason::kNotAnswering:
      return "the page stopped answering before while a frame of " + whose + " was in it; held until the user asks";
    case FrameRefusalReason::kEnded:
      return "the web process ended before while a frame of " + whose + " was in it; held until the user asks";
    case FrameRefusalReason::kLocalFile:
    case FrameRefusalReason::kEndedTwice:
      break;
  }
  return "a frame's load from " + whose + " ended the web process before";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* policy = static_cast<Policy*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A document arrives: the main frame's must come from the app origin, and the app's own
    // documents load in the main frame only (a framed copy would be a signed-in app).
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const std::string_view uri = raw ? raw : "";
    policy->frames.document_arrived(uri);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      if (decide_main_frame(uri) == Decision::Load) return FALSE;
      webkit_policy_decision_ignore(decision);
      velmor::log_line(kNavigationTag, "refused a main-frame document from " + shown(uri));
      return TRUE;
    }
    if (decide_frame_document(uri) == Decision::Load) return FALSE;
    webkit_policy_decision_ignore(decision);
    velmor::log_line(kNavigationTag, "refused an app page in a frame: " + shown(uri));
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = nullptr;
  const NavigationRequest request = request_of(action, raw);
  if (const RefusedFrameOrigin* refused = policy->frames.refused_for(request.uri)) {
    // Refused for what happened with the site in the page, or with its whole origin.
    const RefusedFrameOrigin entry = *refused;
    webkit_policy_decision_ignore(decision);
    velmor::log_line(kNavigationTag, "refused " + shown(request.uri) + ": " + refusal_words(entry));
    if (policy->on_frame_refused) policy->on_frame_refused(entry.origin, entry.site, entry.reason);
    return TRUE;
  }
  const Decision d = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                         ? decide_new_window(request)
                         : decide_navigation(request, policy->frame_origins);
  carry_out(d, decision, request, *policy, navigation_source(action));
  return TRUE;
}

// The main frame's load: a document that is not the app's and was committed all the same
// (about:blank, which has no response to refuse) is replaced by the app page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* policy = static_cast<Policy*>(data);
  const char* raw = webkit_web_view_get_uri(view);
  const std::string_view uri = raw ? raw : "";
  if (event == WEBKIT_LOAD_COMMITTED && !assets::is_app_uri(uri)) {
    velmor::log_line(kNavigationTag, "the main frame left the app for " + shown(uri) + "; loading the app page again");
    load_app_page(view, *policy);
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    policy->frames.page_replaced();
  }
}

// A refused or stopped load leaves the page as it was: no error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer) {
  return assets::is_app_uri(failing_uri ? failing_uri : "") ? FALSE : TRUE;
}

// The web process extension's word: WebKit refused a page a local file while a frame document was
// in flight (a frame's load redirected to a file: address ends the process right after).
// The extension also tells which frames have which documents, and when a frame is gone.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* policy = static_cast<Policy*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == web_process::kLocalFileRefusedMessage) {
    policy->frames.local_file_refused();
  } else if (name == web_process::kFrameDocumentMessage && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tss)"))) {
    guint64 frame = 0;
    const char* uri = nullptr;
    const char* parent_origin = nullptr;
    g_variant_get(parameters, "(t&s&s)", &frame, &uri, &parent_origin);
    policy->frames.frame_document(frame, uri, parent_origin);
  } else if (name == web_process::kAppFramesMessage && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(as)"))) {
    GVariantIter* listed = nullptr;
    g_variant_get(parameters, "(as)", &listed);
    std::vector<std::string> uris;
    const char* uri = nullptr;
    while (g_variant_iter_loop(listed, "&s", &uri)) uris.emplace_back(uri);
    g_variant_iter_free(listed);
    policy->frames.app_frames(uris);
  } else if (name == web_process::kFrameGoneMessage && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
    guint64 frame = 0;
    g_variant_get(parameters, "(t)", &frame);
    policy->frames.frame_gone(frame);
  } else {
    return FALSE;
  }
  return TRUE;
}

// A frame's document load, followed from its request to its end: the loads under way that the
// extension's word applies to, and those in the page should it stop answering.
struct FrameLoad {
  std::weak_ptr<bool> alive;
  Policy* policy;
  std::uint64_t id;
  bool ended = false;

  void end(bool failed) {
    if (std::exchange(ended, true) || alive.expired()) return;
    if (failed) {
      policy->frames.frame_load_failed(id);
    } else {
      policy->frames.frame_load_answered(id);
    }
  }
};

bool is_frame_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination != nullptr && (std::string_view(destination) == "iframe" || std::string_view(destination) == "frame");
}

void on_resource_load_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer data) {
  auto* policy = static_cast<Policy*>(data);
  if (!is_frame_document(request)) return;
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr || web_origin(uri).empty()) return;
  auto* load = new FrameLoad{policy->alive, policy, ++policy->frame_loads};
  policy->frames.frame_load_started(load->id, uri);
  g_object_set_data_full(G_OBJECT(resource), "korvex-frame-load", load, [](gpointer p) { delete static_cast<FrameLoad*>(p); });
  g_signal_connect(resource, "notify::response",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer l) { static_cast<FrameLoad*>(l)->end(false); }), load);
  g_signal_connect(resource, "failed",
                   G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer l) { static_cast<FrameLoad*>(l)->end(true); }), load);
  g_signal_connect(resource, "finished",
                   G_CALLBACK(+[](WebKitWebResource*, gpointer l) { static_cast<FrameLoad*>(l)->end(false); }), load);
}

std::string listed(const std::vector<std::string>& origins) {
  std::string text;
  for (const std::string& origin : origins) text += (text.empty() ? "" : ", ") + shown(origin);
  return text;
}

// What the end of the web process meant for frames, in the log.
void log_frame_verdict(const FrameEndVerdict& verdict, WebProcessEnd why) {
  std::vector<std::string> for_local_file, for_ending_twice, held;
  for (const RefusedFrameOrigin& refused : verdict.refused) {
    if (refused.reason == FrameRefusalReason::kLocalFile) for_local_file.push_back(refused_name(refused));
    if (refused.reason == FrameRefusalReason::kEndedTwice) for_ending_twice.push_back(refused_name(refused));
    if (held_until_asked(refused.reason)) held.push_back(refused_name(refused));
  }
  if (!for_local_file.empty()) {
    velmor::log_line(kNavigationTag, "a frame's load from " + listed(for_local_file) +
                                         " was under way when WebKit refused a page a local file and ended the"
                                         " web process (a redirect to a file: address does); nothing of " +
                                         listed(for_local_file) + " is loaded in a frame again");
  }
  if (!for_ending_twice.empty()) {
    velmor::log_line(kNavigationTag, "the web process ended a second time while a frame's load from " +
                                         listed(verdict.under_way) + " was under way; nothing of " +
                                         listed(for_ending_twice) + " is loaded in a frame again");
  } else if (!verdict.under_way.empty() && for_local_file.empty()) {
    velmor::log_line(kNavigationTag, "the web process ended while a frame's load from " + listed(verdict.under_way) +
                                         " was under way; should that happen again, frames load nothing more");
  }
  const std::string what = why == WebProcessEnd::kNotAnswering ? "the page stopped answering" : "the web process ended";
  if (verdict.in_the_page.empty()) {
    if (why == WebProcessEnd::kNotAnswering) {
      velmor::log_line(kNavigationTag, "no site's frame was in the page when it stopped answering: the app page did");
    }
    return;
  }
  // The page and its frames run on one thread: whose script did not answer cannot be told.
  velmor::log_line(kNavigationTag, what + " while a frame of " + listed(verdict.in_the_page) + " was in it" +
                                       (why == WebProcessEnd::kNotAnswering ? " (whose script did not answer cannot be told)" : "") +
                                       (held.empty() ? std::string("; refused already")
                                                     : "; " + listed(held) + " not loaded in a frame again until the user asks"));
}

// The web process ended: what the frames in the page had to do with it, laid on their sites and
// logged, for the watchdog (host/watchdog) to decide what comes next. True when a site's frames
// were in the page, or their loads under way.
bool frames_at_end(Policy& policy, watchdog::PageEnd why) {
  const WebProcessEnd end = why == watchdog::PageEnd::kNotAnswering ? WebProcessEnd::kNotAnswering : WebProcessEnd::kOther;
  const FrameEndVerdict verdict = policy.frames.web_process_ended(end);
  log_frame_verdict(verdict, end);
  return !verdict.in_the_page.empty() || !verdict.under_way.empty();
}

// window.open() (and target="_blank" navigations WebKit did not ask about): never a new view.
WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* policy = static_cast<Policy*>(data);
  const char* raw = nullptr;
  const NavigationRequest request = request_of(action, raw);
  const Decision d = decide_new_window(request);
  if (d == Decision::OpenExternally) {
    open_for_the_user(request, *policy, navigation_source(action));
  } else {
    velmor::log_line(kNavigationTag, "refused a new window for " + shown(request.uri));
  }
  return nullptr;
}

}  // namespace

std::string logged_address(std::string_view uri) {
  return velmor::one_line(velmor::shortened(uri, kLoggedAddressBytes));
}

std::string web_origin(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  if (!is_web(scheme)) return {};
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  const char* host = g_uri_get_host(parsed);
  const int port = g_uri_get_port(parsed);
  std::string origin;
  if (host != nullptr && host[0] != '\0') {
    origin = scheme + "://" + host;
    std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
    const int default_port = scheme == "https" ? 443 : 80;
    if (port > 0 && port != default_port) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

FrameOrigins frame_origins_from(std::string_view host_settings_json) {
  FrameOrigins origins;
  const nlohmann::json settings = nlohmann::json::parse(host_settings_json, nullptr, false);
  if (!settings.is_object()) return origins;
  const auto listed = settings.find("frameOrigins");
  if (listed == settings.end() || !listed->is_array()) return origins;
  for (const nlohmann::json& entry : *listed) {
    if (!entry.is_string()) continue;
    std::string origin = web_origin(entry.get<std::string>());
    if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end()) {
      origins.push_back(std::move(origin));
    }
  }
  return origins;
}

Decision decide_navigation(const NavigationRequest& request, const FrameOrigins& frame_origins) {
  const std::string scheme = scheme_of(request.uri);
  const bool frame_content = is_web(scheme) && is_frame_origin(request.uri, frame_origins);
  if (request.redirect) return frame_content && !request.form ? Decision::Load : Decision::Refuse;
  if (assets::is_app_uri(request.uri)) return Decision::Load;
  if (is_web(scheme)) {
    if (request.form) return Decision::Refuse;
    if (request.user_gesture) {
      // A user's own click: in the system's browser (a frame origin's page loads where it is,
      // unless it is a link). A link a script clicks without one is the script's navigation.
      return frame_content && !request.link ? Decision::Load : Decision::OpenExternally;
    }
    return frame_content ? Decision::Load : Decision::Refuse;
  }
  if (is_handed_over(scheme)) return request.user_gesture && !request.form ? Decision::OpenExternally : Decision::Refuse;
  if (is_local_document(scheme)) return Decision::Load;
  return Decision::Refuse;
}

Decision decide_main_frame(std::string_view uri) { return assets::is_app_uri(uri) ? Decision::Load : Decision::Refuse; }

Decision decide_frame_document(std::string_view uri) {
  // Any host of the app scheme: other hosts serve nothing, but none belongs in a frame either.
  return scheme_of(uri) == scheme_of(assets::kOrigin) ? Decision::Refuse : Decision::Load;
}

Decision decide_new_window(const NavigationRequest& request) {
  if (request.redirect || request.form) return Decision::Refuse;
  const std::string scheme = scheme_of(request.uri);
  if (is_web(scheme)) return request.user_gesture ? Decision::OpenExternally : Decision::Refuse;
  if (is_handed_over(scheme)) return request.user_gesture ? Decision::OpenExternally : Decision::Refuse;
  return Decision::Refuse;
}

velmor::Status open_externally(plugins::Opener& opener, std::string_view uri) {
  if (scheme_of(uri) == "korvex-launcher") {
    if (uri.size() > plugins::kMaxOpenTargetBytes || uri.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
      return velmor::fail("refused to open " + shown(uri) + ": not a launcher address");
    }
  } else if (auto refused = plugins::check_open_target(uri)) {
    return velmor::fail("refused to open " + shown(uri) + ": " + *refused);
  }
  return opener.open(uri);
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

void attach_navigation_policy(WebKitWebView* view, plugins::Opener& opener, std::string app_page,
                              FrameOrigins frame_origins, FrameRefusalListener on_frame_refused) {
  FrameGuard frames(frame_origins);
  auto* policy = new Policy{&opener, std::move(app_page), std::move(frame_origins), std::move(on_frame_refused),
                            std::move(frames), view};
  g_object_set_data_full(G_OBJECT(view), kPolicyKey, policy,
                         [](gpointer p) { delete static_cast<Policy*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), policy);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), policy);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), policy);
  g_signal_connect(view, "create", G_CALLBACK(on_create), policy);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), policy);

  // The user's real inputs, in every frame.
  watch_input(view, [alive = std::weak_ptr<bool>(policy->alive), policy](std::string origin) {
    if (!alive.expired()) policy->gestures.input(std::move(origin));
  });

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

watchdog::PageFrames page_frames(WebKitWebView* view) {
  auto* policy = static_cast<Policy*>(g_object_get_data(G_OBJECT(view), kPolicyKey));
  if (policy == nullptr) return {};
  const std::weak_ptr<bool> alive = policy->alive;
  return {[policy, alive] { return !alive.expired() && policy->frames.site_frames_in_page(); },
          [policy, alive](watchdog::PageEnd why) { return !alive.expired() && frames_at_end(*policy, why); }};
}

velmor::Status load_frame_site_again(WebKitWebView* view, std::string_view uri) {
  auto* policy = view != nullptr ? static_cast<Policy*>(g_object_get_data(G_OBJECT(view), kPolicyKey)) : nullptr;
  if (policy == nullptr) return velmor::fail("webview not found");
  const std::optional<FrameRefusalReason> stays = policy->frames.release(uri);
  if (!stays) {
    velmor::log_line(kNavigationTag, "the user asks for " + shown(uri) + " in a frame again");
    return {};
  }
  velmor::log_line(kNavigationTag, "the user asks for " + shown(uri) + " in a frame again; refused for the run");
  return velmor::fail("the site's pages are not loaded in frames again in this run (" +
                      std::string(reason_name(*stays)) + ")");
}

}  // namespace korvex::host::navigation
