// Downloads in the view: only the app page's own (blob: of the app origin, data:) are kept, each
// saved where the user says in a save dialog; every other download is cancelled before it
// writes anything.
//
// A kept download is written to a new hidden file beside the chosen one and moved over it only
// when it has finished: a failed or cancelled download leaves every existing file as it was,
// and an existing file is replaced only after the save dialog's own overwrite question.
#pragma once

#include <string>
#include <string_view>

#include "host/plugins/dialog.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::downloads {

// True when a download of `uri` may start while the view shows `page_uri`: the page is the
// app's and the download is its own data (a blob: of the app origin or a data: address).
bool download_allowed(std::string_view uri, std::string_view page_uri);

// The name offered in the save dialog for the name WebKit suggests: its last path segment,
// "download" when nothing usable is left.
std::string offered_name(std::string_view suggested);

// Watches the downloads of `context` for `view`. `dialogs` must outlive the context;
// `folder` is where the save dialog opens (the user's download folder).
void attach_download_policy(WebKitWebContext* context, WebKitWebView* view, plugins::DialogPresenter& dialogs,
                            std::string folder);

// The user's download folder (XDG), else the home folder.
std::string default_download_folder();

}  // namespace korvex::host::downloads
