// What the web process extension (src/web_process) tells the view about the page's frames.
// Shared by both sides; no WebKit types here.
#pragma once

namespace korvex::host::navigation {

// Sent just before WebKit ends the web process for a frame's load that a server redirected to a
// file: address. Parameters: "as", the first address of each frame document then in flight.
inline constexpr const char* kFrameRedirectedToFileMessage = "korvex:frame-redirected-to-file";

}  // namespace korvex::host::navigation
