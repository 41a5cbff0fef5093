// Which ends of the web process the view lays at the door of frames, and which frame origins it
// refuses for them from then on.
//
// Only what the host saw itself decides: the frame loads its navigation policy let go (their
// origins taken from WebKit's own whole address) whose documents have not arrived yet, and whether
// the web process extension said that WebKit refused a page a local file in the current process.
// Nothing a page shapes (an address cut short, what a report names) is read.
//
// - An end while a frame's load is under way, after such a refusal in that process: the origins
//   of the loads under way are refused. (A frame's load that a server redirects to a file: address
//   ends the process just so, and nothing can refuse that redirect first.)
// - The second end in a run while a frame's load is under way, for whatever reason: every frame
//   origin is refused. So frames end the web process at most twice per run, whatever their
//   pages do first (a report spent on a harmless local image, a load that never commits...).
// - Any other end while a site's frames are in the page (their documents, or their loads under
//   way: a preview that allocates until the kernel ends its process, one that crashes it) holds
//   those sites back: their pages do not load in frames until the user asks for them again
//   (release()). An end with no frame in the page refuses nothing.
//
// The extension's word belongs to the frame loads under way when it came: those the view saw go
// out and not yet end (answered, failed or cancelled, as when their frame is removed). It goes
// when their documents arrive or the page is replaced; a load of its own that fails after it is
// kept, since a redirect to a file: address fails its load just before the process ends. So a
// load left unfinished long ago (the editor left while its preview loaded) and a local address
// refused later (an image of the app page) refuse nothing together.
//
// An end because the web process stopped answering (the watchdog ended it) is laid on the frames
// in the page in the same way: the sites of the frame loads under way and of the frame documents
// present (told by the web process extension) are held back until the user asks for them again.
// Whose script did not answer cannot be told (the page and its frames share one thread), so the
// hold says no more than that the page stopped answering with those sites in it. A frame whose
// document comes from no server (data:, blob:, about:srcdoc, about:blank written by its parent) is
// its parent site's: the extension names the nearest web origin above it, and the end goes to the
// sites of that origin in the page (the whole origin when none is). With no frame in the page, the
// page itself stopped answering, and nothing is held back.
//
// A refusal holds for a site, not for every page of its origin: the site service serves every
// site's previews from one origin, and names the site in the address's "site" query parameter
// (frame_site()). One site's preview that tried a local file or stopped answering leaves the
// others' previews working. A load or frame whose address names no site (a preview's own frames)
// is laid on the named sites of its origin in the page, and with none there on its whole origin;
// a refusal for ending the web process twice refuses every frame origin whole.
//
// Only the app page names sites: the addresses of the frames it put in its own document (told by
// the web process extension before each frame document goes out, app_frames()). A frame or load
// whose address names a site the app page did not frame (a preview framing another site's page of
// the same origin) names none: it is its top preview's doing, laid on the app's sites of its origin
// in the page, or with none there (a preview that moved its own frame) on those the app page framed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::host::navigation {

// Why the view no longer loads an origin's pages in frames.
enum class FrameRefusalReason {
  kLocalFile,     // the web process ended after WebKit refused a page a local file (for the run)
  kEndedTwice,    // the web process ended twice while frames were loading (for the run)
  kNotAnswering,  // the page stopped answering while frames of the site were in it (until asked)
  kEnded,         // the web process ended while frames of the site were in it (until asked)
};

// The page event's name for a reason: "local-file", "ended-twice", "not-answering", "ended".
std::string_view reason_name(FrameRefusalReason reason);

// Whether a refusal for this reason holds only until the user asks for the site's pages again
// (else it holds for the run).
bool held_until_asked(FrameRefusalReason reason);

// The site a frame's page belongs to: its web origin, and the site its address names in the
// "site" query parameter (its first one, decoded; empty when it names none: the whole origin).
struct FrameSite {
  std::string origin;
  std::string site;
  friend bool operator==(const FrameSite&, const FrameSite&) = default;
};

// The site of a web address; an empty origin for anything else.
FrameSite frame_site(std::string_view uri);

struct RefusedFrameOrigin {
  std::string origin;
  FrameRefusalReason reason;
  std::string site = {};  // empty: every page of the origin
  friend bool operator==(const RefusedFrameOrigin&, const RefusedFrameOrigin&) = default;
};

// What one end of the web process meant.
struct FrameEndVerdict {
  std::vector<std::string> under_way;          // origins of the frame loads under way at the end
  std::vector<RefusedFrameOrigin> refused;     // origins refused from now on (none refused before)
  int ends_from_frames = 0;                    // such ends in this run so far, this one included
  std::vector<std::string> in_the_page;        // origins of the frames in the page (their documents and loads)
};

// Why the web process ended.
enum class WebProcessEnd {
  kOther,         // crashed, killed, ran out of memory, ended by anyone but the view's watch
  kNotAnswering,  // the view ended it because it had stopped answering
};

class FrameGuard {
 public:
  // `frame_origins`: every origin whose pages may load in frames (web_origin() form).
  explicit FrameGuard(std::vector<std::string> frame_origins);

  // The navigation policy let a load of this web address go (any frame; the main frame's is
  // answered at its response as well).
  void load_admitted(std::string_view uri);
  // The document of a load arrived (the policy is asked about its response).
  void document_arrived(std::string_view uri);
  // A frame's document request went out (`load` names it until it ends), its document arrived,
  // or it failed (cancelled included).
  void frame_load_started(std::uint64_t load, std::string_view uri);
  void frame_load_answered(std::uint64_t load);
  void frame_load_failed(std::uint64_t load);
  // A frame (`frame` names it in this web process) has a document of this address now; it is gone.
  // `parent_origin`: for a document of no web address, the nearest web origin above the frame
  // (empty when there is none, as for a frame of the app page itself).
  void frame_document(std::uint64_t frame, std::string_view uri, std::string_view parent_origin = {});
  void frame_gone(std::uint64_t frame);
  // The addresses of the frames the app page itself has in its document now (their elements'
  // addresses, as the app page set them): the only addresses whose site a frame or load may name.
  void app_frames(const std::vector<std::string>& uris);
  // The app page committed a new document: the old one's frames and their loads are gone.
  void page_replaced();
  // The web process extension's word: WebKit refused a page a local file in this process. It
  // applies to the frame loads under way now.
  void local_file_refused();
  // The web process ended; the next one starts with nothing under way and no frame.
  FrameEndVerdict web_process_ended(WebProcessEnd why = WebProcessEnd::kOther);

  // Whether a site's frame is in the page: a frame's document of a site, or its load under way.
  [[nodiscard]] bool site_frames_in_page() const;
  // The user asks for the pages of this address's site in frames again: a hold on it, or on its
  // whole origin, goes (held_until_asked()). A refusal for the run stays: its reason is returned.
  std::optional<FrameRefusalReason> release(std::string_view uri);

  // Why frames no longer load this site's pages (`site` empty: the origin's pages that name no
  // site), if they do not.
  [[nodiscard]] std::optional<FrameRefusalReason> refusal(std::string_view origin, std::string_view site = {}) const;
  // The same for a frame's address.
  [[nodiscard]] std::optional<FrameRefusalReason> refusal_of(std::string_view uri) const;
  // The refusal that holds for a frame's address: its site's own (what that site's pages did), or
  // else its whole origin's; null when none does. Valid until the next end.
  [[nodiscard]] const RefusedFrameOrigin* refused_for(std::string_view uri) const;

 private:
  // A frame in the page: its site, or (`inherited`) only its parent's origin.
  struct PageFrame {
    FrameSite site;
    bool inherited = false;
  };
  void refuse(const FrameSite& site, FrameRefusalReason reason, FrameEndVerdict& verdict);
  [[nodiscard]] const RefusedFrameOrigin* refused(std::string_view origin, std::string_view site) const;
  // The sites the frames in the page and the loads under way stand for.
  [[nodiscard]] std::vector<FrameSite> sites_in_the_page() const;
  // Whom a site's doing is laid on: a site that names none (an address without the parameter, a
  // frame of no server's) stands for the named sites of its origin in the page (a preview's own
  // frames name no site), or else for its whole origin.
  [[nodiscard]] std::vector<FrameSite> blamed(const FrameSite& site) const;
  [[nodiscard]] std::vector<FrameSite> blamed(const std::vector<FrameSite>& sites) const;
  // The site as far as the app page vouches for it: a site it framed, else none of its origin's.
  // Before the extension has told anything of the app page's frames, the address's own word.
  [[nodiscard]] FrameSite vouched(const FrameSite& site) const;

  std::vector<std::string> frame_origins_;
  // Loads let go minus documents arrived, per origin. A load that never answers (held, removed
  // while loading, redirected on) stays counted until the page or the process goes: an end then
  // counts as one from frames, never the other way round.
  std::vector<std::pair<std::string, long>> under_way_;
  // Frame loads between their request and their end, by load; the loads the word applies to.
  std::map<std::uint64_t, FrameSite> live_loads_;
  std::map<std::uint64_t, FrameSite> word_loads_;
  // Frames of the page with a web document, or a local one below a web origin, by frame.
  std::map<std::uint64_t, PageFrame> frames_;
  int ends_from_frames_ = 0;
  std::vector<RefusedFrameOrigin> refused_;
  // The sites of the frames the app page put in its document, once the extension has told them.
  std::optional<std::vector<FrameSite>> app_sites_;
};

}  // namespace korvex::host::navigation
