// What the web process extension (src/web_process) tells the view about the page's frames.
// Shared by both sides; no WebKit types here.
#pragma once

#include <cstddef>

namespace korvex::host::navigation {

// Sent just before WebKit ends the web process for a frame's load that a server redirected to a
// file: address, at most once per web process. Parameters: "as", the first address of each frame
// document then in flight (at most kMaxReportedFrames, each cut to kMaxReportedAddressBytes).
inline constexpr const char* kFrameRedirectedToFileMessage = "korvex:frame-redirected-to-file";

// Frame documents in flight that the web process remembers; older ones are forgotten.
inline constexpr std::size_t kMaxReportedFrames = 8;
// How much of a frame document's address is told: enough for its origin, which the view refuses.
inline constexpr std::size_t kMaxReportedAddressBytes = 2048;

}  // namespace korvex::host::navigation
