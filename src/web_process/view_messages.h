// What the web process extension (src/web_process) tells the view. Shared by both sides; no WebKit
// types here.
#pragma once

namespace korvex::web_process {

// Sent when WebKit refuses a page a local address while a frame's document is in flight, at most
// once per web process; no parameters. A frame's load that a server redirects to a file: address
// ends the web process right after this.
inline constexpr const char* kLocalFileRefusedMessage = "korvex:local-file-refused";

}  // namespace korvex::web_process
