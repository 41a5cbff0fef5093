/*
 * Limits web view downloads to files the app page itself produces, and saves each one through a
 * save dialog and a hidden partial file. attach_download_policy hands a Watch to the context's
 * download-started signal. on_download_started refuses downloads from other views or addresses and
 * wires decide-destination, failed and finished on the rest. The dialog answer creates the partial
 * file and a Job attached to the download, and WebKit writes into that file. finished renames it
 * over the chosen path and failed deletes it, so the chosen file is only ever replaced by a
 * completed download.
 */
#include "host/downloads/download_policy.h"

#include <glib/gstdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>

#include "host/assets/asset_server.h"
#include "velmor/base/log.h"
#include "velmor/base/text.h"

namespace korvex::host::downloads {
namespace {

// Longest part of an address kept in a log line; longer addresses are cut by velmor::shortened.
constexpr std::size_t kLoggedAddressBytes = 120;

constexpr std::string_view kDownloadTag = "[download] ";

// An address as the log quotes it: shortened, and on one line.
std::string shown(std::string_view uri) { return velmor::one_line(velmor::shortened(uri, kLoggedAddressBytes)); }

// Shared by every download of one context; it lives as long as the signal connection and is
// deleted by that connection's destroy notifier.
struct Watch {
  WebKitWebView* view;  // weak: cleared when the view goes
  plugins::DialogPresenter* dialogs;
  std::string folder;
};

// One kept download: where the user wants it and the hidden file it is written to first.
struct Job {
  std::string chosen;
  std::string partial;
  // Set by on_failed so that a later finished signal does not rename a partial file that has
  // already been deleted.
  bool failed = false;
};

// Null until the dialog has been answered with a path, so every handler must accept downloads that
// never got a job.
Job* job_of(WebKitDownload* download) {
  return static_cast<Job*>(g_object_get_data(G_OBJECT(download), "korvex-download-job"));
}

// A new, empty, private file beside `chosen` (".<name>.XXXXXX.part"); empty when none can be made.
std::string create_partial(const std::string& chosen) {
  gchar* folder = g_path_get_dirname(chosen.c_str());
  gchar* name = g_path_get_basename(chosen.c_str());
  std::string pattern = std::string(folder) + "/." + name + ".XXXXXX.part";
  g_free(folder);
  g_free(name);
  // The suffix length 5 is the size of ".part", so mkstemps fills in only the six X before it; it
  // creates the file exclusively, and only the path is kept.
  const int fd = ::mkstemps(pattern.data(), 5);
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Job* job = job_of(download);
  if (job == nullptr) return;
  job->failed = true;
  if (!job->partial.empty()) g_unlink(job->partial.c_str());
  // Cancellations are not logged, but the partial file is removed on every failure.
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    // The file's name (the page suggested it) and WebKit's message stay on the line.
    velmor::log_line(kDownloadTag, velmor::one_line("saving " + job->chosen + " failed: " +
                                                    (error ? error->message : "unknown error") + "; nothing was replaced"));
  }
}

void on_finished(WebKitDownload* download, gpointer) {
  Job* job = job_of(download);
  if (job == nullptr || job->failed || job->partial.empty()) return;
  // rename replaces an existing file at the chosen path in one step; if it fails, the partial file
  // is removed and the old file stays as it was.
  if (g_rename(job->partial.c_str(), job->chosen.c_str()) != 0) {
    const int err = errno;
    g_unlink(job->partial.c_str());
    velmor::log_line(kDownloadTag, velmor::one_line("saving " + job->chosen + " failed: " + velmor::os_error_text(err) +
                                                    "; nothing was replaced"));
  }
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  plugins::FileDialogRequest request;
  request.save = true;
  // The dialog opens in the watch's folder with a name cleaned by offered_name, so a suggestion
  // such as "../a.pdf" is offered as a.pdf.
  request.default_path = watch->folder + "/" + offered_name(suggested ? suggested : "");
  // This reference keeps the download alive until the dialog answers; the callback drops it on
  // every path.
  g_object_ref(download);
  watch->dialogs->choose(request, [download](std::vector<std::string> paths) {
    if (paths.empty()) {
      webkit_download_cancel(download);
    } else {
      std::string partial = create_partial(paths.front());
      // errno is read right after create_partial so the log line gives the reason that making the
      // file failed.
      const int err = errno;
      auto* job = new Job{paths.front(), std::move(partial)};
      // The job is attached before the empty check, so the cancelled download's failed handler
      // still finds it, and the data's destroy function frees it together with the download.
      g_object_set_data_full(G_OBJECT(download), "korvex-download-job", job,
                             [](gpointer p) { delete static_cast<Job*>(p); });
      if (job->partial.empty()) {
        velmor::log_line(kDownloadTag, velmor::one_line("cannot save " + job->chosen + ": " + velmor::os_error_text(err)));
        webkit_download_cancel(download);
      } else {
        // Our own fresh file: WebKit may write over it (it refuses an existing file otherwise).
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, job->partial.c_str());
      }
    }
    g_object_unref(download);
  });
  return TRUE;  // the destination follows when the user has answered
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  WebKitWebView* from = webkit_download_get_web_view(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* page = from ? webkit_web_view_get_uri(from) : nullptr;
  // Only the watched view counts, a download with no view is refused, and the address must pass
  // download_allowed against the view's current page.
  if (from == nullptr || from != watch->view || !download_allowed(uri ? uri : "", page ? page : "")) {
    velmor::log_line(kDownloadTag, "refused a download of " + shown(uri ? uri : "") + " (not started by the app page)");
    webkit_download_cancel(download);
    return;
  }
  // Handlers for the later stages are connected only on accepted downloads, and all of them share
  // the one Watch.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

// The page must be an app page. data: addresses are then accepted as they are, and blob: addresses
// only when the origin right after the prefix is followed by '/': "blob:<origin>/id" passes, while
// "blob:<origin>.other/id" and a bare "blob:<origin>" fail.
bool download_allowed(std::string_view uri, std::string_view page_uri) {
  if (!assets::is_app_uri(page_uri)) return false;
  if (uri.starts_with("data:")) return true;
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) && uri.size() > kBlob.size() + assets::kOrigin.size() &&
         uri.substr(kBlob.size(), assets::kOrigin.size()) == assets::kOrigin &&
         uri[kBlob.size() + assets::kOrigin.size()] == '/';
}

// Keeps the part after the last slash or backslash and cuts at the first NUL; an empty result, "."
// or ".." becomes "download", so "a/.." yields "download".
std::string offered_name(std::string_view suggested) {
  std::string name(suggested);
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.find('\0') != std::string::npos) name.erase(name.find('\0'));
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

void attach_download_policy(WebKitWebContext* context, WebKitWebView* view, plugins::DialogPresenter& dialogs,
                            std::string folder) {
  // Once the view is finalised, the weak pointer sets view to null, and from then on every
  // download of the context is refused, since no view equals null.
  auto* watch = new Watch{view, &dialogs, std::move(folder)};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&watch->view));
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), watch,
      [](gpointer data, GClosure*) {
        auto* w = static_cast<Watch*>(data);
        if (w->view != nullptr) g_object_remove_weak_pointer(G_OBJECT(w->view), reinterpret_cast<gpointer*>(&w->view));
        delete w;
      },
      static_cast<GConnectFlags>(0));
}

std::string default_download_folder() {
  // Falls back to the home folder when the user has no download folder set.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

}  // namespace korvex::host::downloads
