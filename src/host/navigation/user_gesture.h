// Only the user's own click reaches the desktop: which navigation may hand its address to the
// opener, for which real input of the user's.
//
// WebKit says whether a navigation comes from a user gesture (a script's link.click() without
// input does not), but it counts every script that runs while an input event is handled, in any
// frame: a frame that opens an address in its blur handler while the user clicks elsewhere has
// one. So the view also hears of each real input event and the origin of the frame it came to
// (input_watch.h), and one such input opens at most one address (a script in its handler may click
// many links), for the frame that received it: a navigation whose Referer names another origin
// gets nothing. A navigation that names no Referer (the app page's, or a page's that asks for none)
// is taken as the gesture's frame's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitNavigationAction WebKitNavigationAction;

namespace korvex::host::navigation {

// What the view knows of where a navigation that would open an address comes from.
struct NavigationSource {
  bool user_gesture = false;   // WebKit's word that a user gesture was being handled
  std::string referer_origin;  // the origin its Referer names, "" when it names none
};

// Whether a navigation may open its address, and why not.
struct GestureVerdict {
  bool opens = false;
  std::string refusal;  // for the log, when it may not: "not the user's own click", ...
};

class UserGestures {
 public:
  // A real input event of the user's came to a frame of `origin` ("null" for an opaque one).
  void input(std::string origin);

  // Whether a navigation from `source` may open its address now; an address opened spends the
  // input.
  GestureVerdict take(const NavigationSource& source);

 private:
  // The origin of the frame where the user's last input came, while no address has been opened
  // for it yet.
  std::optional<std::string> unspent_{};
};

// What WebKit's navigation action says of the navigation's source.
NavigationSource navigation_source(WebKitNavigationAction* action);

// The origin ("<scheme>://<host>[:<port>]") a Referer names; "" when it names none.
std::string referer_origin(std::string_view referer);

}  // namespace korvex::host::navigation
