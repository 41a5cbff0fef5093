// What the web process extension (src/web_process) tells the view. Shared by both sides; no WebKit
// types here.
#pragma once

namespace korvex::web_process {

// Sent when WebKit refuses a page a local address while a frame's document is in flight, at most
// once for each frame document that goes out; no parameters. A frame's load that a server redirects to a file: address
// ends the web process right after this.
inline constexpr const char* kLocalFileRefusedMessage = "korvex:local-file-refused";

// A frame of the page (not the main frame) has a new document: three parameters, the frame's id in
// this web process ("t"), the document's address ("s") and, for a document of no web address, the
// nearest web origin above the frame ("s", empty when none and for web documents). The view blames
// the frames in the page when the web process stops answering (src/host/navigation/frame_guard.h).
inline constexpr const char* kFrameDocumentMessage = "korvex:frame-document";
// That frame is gone: one parameter, its id ("t").
inline constexpr const char* kFrameGoneMessage = "korvex:frame-gone";

// The addresses of the frames the app page itself has in its document (each frame element's
// address as the app page set it), sent before each frame document goes out: one parameter ("as").
// Only these name the site a frame's page belongs to (src/host/navigation/frame_guard.h).
inline constexpr const char* kAppFramesMessage = "korvex:app-frames";

// The page's watchdog asks this of the web process again and again (src/host/watchdog); the
// extension answers at once with an empty message of the same name. The answer comes when the web
// process's main thread is free of the page's scripts: how late it comes is how long the page did
// not answer. No parameters.
inline constexpr const char* kPingMessage = "korvex:ping";

// The first uncaught script error of the main frame's document, once per document: one string
// parameter, the error's text as WebKit wrote it to the console (at most kMaxPageErrorBytes).
inline constexpr const char* kPageErrorMessage = "korvex:page-error";
inline constexpr unsigned kMaxPageErrorBytes = 1024;

}  // namespace korvex::web_process
