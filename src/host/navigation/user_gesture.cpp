/*
 * Decides whether a navigation may open its address, using WebKit's navigation action and the
 * user's real input events. navigation_source reads WebKit's gesture flag and reduces the
 * request's Referer to an origin with referer_origin. input records the origin of the frame that
 * got the latest input. take spends that record on the first gesture navigation whose Referer
 * origin matches it or is absent.
 */
#include "host/navigation/user_gesture.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "host/navigation/navigation_policy.h"

namespace korvex::host::navigation {

// A newer input replaces one that is still unspent, so only the latest frame's origin counts.
void UserGestures::input(std::string origin) { unspent_ = std::move(origin); }

GestureVerdict UserGestures::take(const NavigationSource& source) {
  if (!source.user_gesture) return {false, "not the user's own click"};
  if (!unspent_) return {false, "the user's gesture opened an address already"};
  if (!source.referer_origin.empty() && source.referer_origin != *unspent_) {
    return {false, "the user's gesture was in " + logged_address(*unspent_) + ", not in " +
                       logged_address(source.referer_origin)};
  }
  // Clearing the record makes a second navigation from the same input fail at the unspent check
  // above.
  unspent_.reset();
  return {true, {}};
}

NavigationSource navigation_source(WebKitNavigationAction* action) {
  // The app page sends no Referer, nor does a page that asks for none.
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(webkit_navigation_action_get_request(action));
  const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return {webkit_navigation_action_is_user_gesture(action) != FALSE, referer ? referer_origin(referer) : std::string()};
}

std::string referer_origin(std::string_view referer) {
  // An origin from web_origin is used as it is; otherwise the Referer is parsed here.
  if (std::string origin = web_origin(referer); !origin.empty()) return origin;
  // Another scheme with a host (the app's own): "<scheme>://<host>[:<port>]"; none names no origin.
  const std::string text(referer);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  std::string origin;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && host[0] != '\0') {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

}  // namespace korvex::host::navigation
