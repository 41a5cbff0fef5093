// The real program's main window under a real window manager: each case starts its own Xvfb
// (1366 x 768, a free display chosen by Xvfb itself) and openbox with its own configuration,
// whose margins make the work area smaller than the screen, then starts the program and reads
// the window's frame and inner geometry with xprop and xwininfo. Nothing here uses the DISPLAY
// the rest of the suite runs under. Skips itself when Xvfb, openbox or the X tools are missing, or
// when openbox cannot be brought up on a private server here (twice), with what both said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_home.h"
#include "shell/single_instance.h"
#include "test_files.h"
#include "velmor/process/child_process.h"

// Last: the X11 headers under it define macros that clash with the names above.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

// Leak checking (sanitizer builds): the font cache keeps process-lifetime allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using korvex::shell_testing::AppHome;
using korvex::shell_testing::read_file;
using namespace std::chrono_literals;

const std::string kRealProgram = std::string(KORVEX_BINARY_DIR) + "/src/korvex-site";

std::optional<std::filesystem::path> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
}

// Ends a child that a test started: SIGTERM to it, then waits; SIGKILL if it lingers.
void stop(velmor::ChildProcess& child, bool whole_group = false) {
  if (!child.valid() || child.reaped()) return;
  whole_group ? child.kill_group(SIGTERM) : child.kill(SIGTERM);
  auto ended = child.wait_until(nullptr, 10s);
  if (!ended || !*ended) {
    whole_group ? child.kill_group(SIGKILL) : child.kill(SIGKILL);
    (void)child.wait();
  }
}

bool still_running(velmor::ChildProcess& child) {
  if (!child.valid() || child.reaped()) return false;
  auto status = child.try_wait();
  return status && !status->has_value();
}

// A file that a child's stderr is written to, so that a failure can show what the child said.
class LogFile {
 public:
  explicit LogFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  ~LogFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  [[nodiscard]] velmor::ChildOutput output() const {
    return fd_ >= 0 ? velmor::ChildOutput::to_fd(fd_) : velmor::ChildOutput::null();
  }

 private:
  int fd_;
};

// A private X server on a display number Xvfb picks (-displayfd), stopped with the object.
class XServer {
 public:
  XServer(const std::filesystem::path& xvfb, const std::filesystem::path& log) {
    velmor::SpawnOptions spawn;
    spawn.program = xvfb;
    spawn.args = {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"};
    spawn.environment = velmor::Environment::current();
    // Xvfb writes its display number to a pipe of our own, read here while it runs.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      error_ = "pipe for the display number failed";
      return;
    }
    velmor::UniqueFd out(ends[0]);
    velmor::UniqueFd write_end(ends[1]);
    spawn.stdout_to = velmor::ChildOutput::to_fd(write_end.get());
    LogFile log_file(log);
    spawn.stderr_to = log_file.output();
    auto child = velmor::ChildProcess::spawn(spawn);
    write_end.reset();  // the child holds its own copy; the read end sees the end when it closes
    if (!child) {
      error_ = child.error().joined();
      return;
    }
    child_ = std::move(*child);
    std::string number;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{out.get(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      ssize_t n = ::read(out.get(), buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    if (number.find('\n') == std::string::npos) {
      error_ = "Xvfb did not report its display number";
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~XServer() { stop(child_); }

  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] bool running() { return still_running(child_); }

 private:
  velmor::ChildProcess child_;
  std::string display_;
  std::string error_;
};

// The environment of every child on the private display: the run's own home and runtime folder,
// and that display only.
velmor::Environment child_environment(const AppHome& app_home, const std::string& display) {
  velmor::Environment env = app_home.environment({{"DISPLAY", display}, {"GDK_BACKEND", "x11"}});
  env.remove("WAYLAND_DISPLAY");
  env.remove("XAUTHORITY");
  return env;
}

// What an X tool printed on both outputs; `ok` when it ran to a successful end.
struct ToolRun {
  bool ok = false;
  std::string out, err;
};

ToolRun run_tool_verbose(const std::filesystem::path& program, std::vector<std::string> args,
                         const velmor::Environment& env) {
  velmor::SpawnOptions spawn;
  spawn.program = program;
  spawn.args = std::move(args);
  spawn.environment = env;
  spawn.stdout_to = velmor::ChildOutput::pipe();
  spawn.stderr_to = velmor::ChildOutput::pipe();
  auto child = velmor::ChildProcess::spawn(spawn);
  if (!child) return {false, {}, child.error().joined()};
  auto outputs = child->wait_with_output(nullptr, 20s);
  if (!outputs) return {false, {}, outputs.error().joined()};
  if (!outputs->status) stop(*child);
  return {outputs->status && outputs->status->success(), outputs->out, outputs->err};
}

// Runs an X tool to its end and returns its standard output ("" when it failed).
std::string run_tool(const std::filesystem::path& program, std::vector<std::string> args,
                     const velmor::Environment& env) {
  ToolRun run = run_tool_verbose(program, std::move(args), env);
  return run.ok ? run.out : std::string();
}

// The values of an xprop line such as "_NET_WORKAREA(CARDINAL) = 0, 0, 1366, 728" or
// "_NET_CLIENT_LIST(WINDOW): window id # 0x400003, 0x400007".
std::vector<long> xprop_values(const std::string& text) {
  std::vector<long> values;
  auto eq = text.find_first_of("=#");
  if (eq == std::string::npos) return values;
  static const std::regex number("(0x[0-9a-fA-F]+|-?[0-9]+)");
  const std::string tail = text.substr(eq + 1);
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), number); it != std::sregex_iterator(); ++it) {
    values.push_back(std::stol(it->str(), nullptr, 0));
  }
  return values;
}

// The first desktop's work area (x, y, width, height) from xprop's _NET_WORKAREA line.
std::vector<long> first_work_area(const std::string& xprop_line) {
  std::vector<long> values = xprop_values(xprop_line);
  if (values.size() > 4) values.resize(4);
  return values;
}

int xwininfo_field(const std::string& info, const std::string& label) {
  std::smatch m;
  if (std::regex_search(info, m, std::regex(label + ":\\s+(-?[0-9]+)"))) return std::stoi(m[1].str());
  return -1;
}

struct Margins {
  int top = 0, bottom = 0, left = 0, right = 0;
};

struct Observed {
  std::vector<long> work_area;  // _NET_WORKAREA of the first desktop
  std::vector<long> frame;      // _NET_FRAME_EXTENTS: left, right, top, bottom
  Rect inner;                   // the program's own window, root coordinates
  Rect outer;                   // the window manager's frame window around it
  std::string hints;            // WM_NORMAL_HINTS as xprop prints them
};

class WmTools {
 public:
  bool available(std::string& missing) {
    for (const char* name : {"Xvfb", "openbox", "xprop", "xwininfo"}) {
      auto found = find_program(name);
      if (!found) {
        missing += std::string(missing.empty() ? "" : ", ") + name;
        continue;
      }
      paths_.emplace(name, *found);
    }
    return missing.empty();
  }
  const std::filesystem::path& operator[](const std::string& name) const { return paths_.at(name); }

 private:
  std::map<std::string, std::filesystem::path> paths_;
};

// The client window of process `pid` among the window manager's clients, or "".
std::string find_client(const WmTools& tools, const velmor::Environment& env, pid_t pid) {
  for (long id : xprop_values(run_tool(tools["xprop"], {"-root", "_NET_CLIENT_LIST"}, env))) {
    const std::string hex = "0x" + [&] { std::ostringstream s; s << std::hex << id; return s.str(); }();
    auto owner = xprop_values(run_tool(tools["xprop"], {"-id", hex, "_NET_WM_PID"}, env));
    if (owner.size() == 1 && owner[0] == pid) return hex;
  }
  return {};
}

// Starts the real program on the private display with `args`.
velmor::Result<velmor::ChildProcess> start_program(const velmor::Environment& env, std::vector<std::string> args = {}) {
  velmor::SpawnOptions spawn;
  spawn.program = kRealProgram;
  spawn.args = std::move(args);
  spawn.environment = env;
  return velmor::ChildProcess::spawn(spawn);
}

Rect absolute_geometry(const WmTools& tools, const velmor::Environment& env, const std::string& id) {
  const std::string info = run_tool(tools["xwininfo"], {"-id", id}, env);
  return {xwininfo_field(info, "Absolute upper-left X"), xwininfo_field(info, "Absolute upper-left Y"),
          xwininfo_field(info, "Width"), xwininfo_field(info, "Height")};
}

// The top-level ancestor of `id` below the root window: the window manager's frame.
std::string frame_window(const WmTools& tools, const velmor::Environment& env, std::string id) {
  for (int depth = 0; depth < 8; ++depth) {
    const std::string tree = run_tool(tools["xwininfo"], {"-id", id, "-tree"}, env);
    std::smatch m;
    if (!std::regex_search(tree, m, std::regex("Parent window id: (0x[0-9a-fA-F]+)( \\(the root window\\))?"))) {
      return {};
    }
    if (m[2].matched) return id;
    id = m[1].str();
  }
  return {};
}

Observed observe(const WmTools& tools, const velmor::Environment& env, const std::string& client) {
  Observed seen;
  seen.work_area = first_work_area(run_tool(tools["xprop"], {"-root", "_NET_WORKAREA"}, env));
  seen.frame = xprop_values(run_tool(tools["xprop"], {"-id", client, "_NET_FRAME_EXTENTS"}, env));
  seen.inner = absolute_geometry(tools, env, client);
  if (std::string frame = frame_window(tools, env, client); !frame.empty()) {
    seen.outer = absolute_geometry(tools, env, frame);
  }
  seen.hints = run_tool(tools["xprop"], {"-id", client, "WM_NORMAL_HINTS"}, env);
  return seen;
}

struct Case {
  const char* name;
  Margins margins;
  Rect work;   // the work area these margins leave of 1366 x 768
  Rect outer;  // the framed window the fit must give
};

// Expected numbers, worked out by hand from the fit's rules for a work area W (x, y, w, h) at
// scale 1 and a program window of 1280 x 800 inside a frame of (fw, fh):
//   available inner = min(floor(9 w / 10), w - 2 * 16) - fw   (the same for h and fh)
//   inner width     = min(available inner, 1280)              (1280 is never the smaller here)
//   outer x         = W.x + floor((w - (fw + inner width)) / 2)
// so the outer box is min(floor(9 w / 10), w - 32) wide whatever the frame is, and the inner
// size is that minus the frame that the window manager reports.
//   bottom 40:                  W = (0, 0, 1366, 728): min(1229, 1334) = 1229, min(655, 696) = 655,
//                               x = (1366 - 1229) / 2 = 68, y = (728 - 655) / 2 = 36
//   top 24, bottom 40, left 50: W = (50, 24, 1316, 704): min(1184, 1284) = 1184, min(633, 672) = 633,
//                               x = 50 + (1316 - 1184) / 2 = 116, y = 24 + floor((704 - 633) / 2) = 59
const Case kCases[] = {
    {"panel at the bottom", {0, 40, 0, 0}, {0, 0, 1366, 728}, {68, 36, 1229, 655}},
    {"panels at the top, bottom and left", {24, 40, 50, 0}, {50, 24, 1316, 704}, {116, 59, 1184, 633}},
};

void write_openbox_config(const std::filesystem::path& file, const Margins& m) {
  std::ofstream out(file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
         "  <margins><top>" << m.top << "</top><bottom>" << m.bottom << "</bottom><left>" << m.left
      << "</left><right>" << m.right << "</right></margins>\n"
         "  <desktops><number>1</number></desktops>\n"
         "</openbox_config>\n";
}

// Polls until `done` holds; the limit only keeps a broken run from hanging.
template <typename F>
bool wait_until(F done, std::chrono::seconds limit = 60s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The program's client window once the window manager manages it; "" when it never does.
std::string wait_for_client(const WmTools& tools, const velmor::Environment& env, pid_t pid) {
  std::string client;
  wait_until([&] { return !(client = find_client(tools, env, pid)).empty(); });
  return client;
}

// A private X server with openbox managing it, its work area set from the case's margins.
struct Desktop {
  std::unique_ptr<XServer> server;
  velmor::ChildProcess wm;
  velmor::Environment env;

  ~Desktop() { stop(wm); }
};

// Starts Xvfb and openbox and waits for openbox to publish the expected work area. On failure
// returns nothing and fills `why` with what the X server, openbox and xprop said.
std::unique_ptr<Desktop> bring_up_desktop(const WmTools& tools, const AppHome& app_home, const Case& c,
                                          std::string& why) {
  const std::filesystem::path logs = app_home.home.path();
  const auto xvfb_log = logs / "xvfb.log";
  const auto openbox_log = logs / "openbox.log";
  auto desktop = std::make_unique<Desktop>();
  desktop->server = std::make_unique<XServer>(tools["Xvfb"], xvfb_log);
  if (!desktop->server->error().empty()) {
    why = desktop->server->error() + "\nXvfb said:\n" + read_file(xvfb_log);
    return nullptr;
  }
  desktop->env = child_environment(app_home, desktop->server->display());

  const auto config = logs / "rc.xml";
  write_openbox_config(config, c.margins);
  velmor::SpawnOptions wm_spawn;
  wm_spawn.program = tools["openbox"];
  wm_spawn.args = {"--config-file", config.string()};
  wm_spawn.environment = desktop->env;
  LogFile wm_log(openbox_log);
  wm_spawn.stderr_to = wm_log.output();
  auto wm = velmor::ChildProcess::spawn(wm_spawn);
  if (!wm) {
    why = "openbox did not start: " + wm.error().joined();
    return nullptr;
  }
  desktop->wm = std::move(*wm);

  const std::vector<long> work{c.work.x, c.work.y, c.work.width, c.work.height};
  ToolRun last;
  const bool ready = wait_until([&] {
    last = run_tool_verbose(tools["xprop"], {"-root", "_NET_WORKAREA"}, desktop->env);
    return first_work_area(last.out) == work || !still_running(desktop->wm) || !desktop->server->running();
  });
  if (ready && first_work_area(last.out) == work) return desktop;

  std::ostringstream report;
  report << "display " << desktop->server->display() << ", Xvfb "
         << (desktop->server->running() ? "running" : "gone") << ", openbox "
         << (still_running(desktop->wm) ? "running" : "gone") << "\nxprop -root _NET_WORKAREA: "
         << (last.ok ? "ok" : "failed") << "\n" << last.out << last.err << "Xvfb said:\n"
         << read_file(xvfb_log) << "openbox said:\n" << read_file(openbox_log);
  why = report.str();
  return nullptr;
}

// The window manager is a peer of these tests, not the code under test: a second try covers a
// start that failed for its own reasons, and when neither comes up `why` holds everything the X
// server and openbox said (also written to stderr), for the caller to skip with.
std::unique_ptr<Desktop> bring_up_desktop_with_retry(const WmTools& tools, const AppHome& app_home, const Case& c,
                                                     std::string& why) {
  std::string why_first, why_second;
  std::unique_ptr<Desktop> desktop = bring_up_desktop(tools, app_home, c, why_first);
  if (!desktop) desktop = bring_up_desktop(tools, app_home, c, why_second);
  if (!desktop) {
    why = "openbox could not manage a private Xvfb here:\n" + why_first + "\nsecond try:\n" + why_second;
    std::cerr << why << "\n";
  }
  return desktop;
}

TEST(AppWindowUnderWindowManager, FramedWindowIsFittedAndCentredInTheWorkArea) {
  WmTools tools;
  std::string missing;
  if (!tools.available(missing)) GTEST_SKIP() << "needs " << missing << " (packages xvfb, openbox, x11-utils)";

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AppHome app_home;
    std::string why;
    std::unique_ptr<Desktop> desktop = bring_up_desktop_with_retry(tools, app_home, c, why);
    if (!desktop) GTEST_SKIP() << why;
    const velmor::Environment& env = desktop->env;
    const std::vector<long> work{c.work.x, c.work.y, c.work.width, c.work.height};

    auto app = start_program(env);
    ASSERT_TRUE(app) << app.error().joined();
    const std::string client = wait_for_client(tools, env, app->pid());
    ASSERT_FALSE(client.empty()) << "the program's window never became a window manager client";

    // The frame is (left + right, top + bottom) as the window manager reports it.
    const auto expected_inner = [&](const std::vector<long>& f) {
      return Rect{c.outer.x + static_cast<int>(f[0]), c.outer.y + static_cast<int>(f[2]),
                  c.outer.width - static_cast<int>(f[0] + f[1]), c.outer.height - static_cast<int>(f[2] + f[3])};
    };
    Observed seen;
    wait_until([&] {
      seen = observe(tools, env, client);
      return seen.frame.size() == 4 && seen.outer == c.outer && seen.inner == expected_inner(seen.frame);
    });
    ASSERT_EQ(seen.frame.size(), 4u) << "no _NET_FRAME_EXTENTS on the window";
    EXPECT_GT(seen.frame[2], 0) << "openbox gives the window a title bar";
    EXPECT_EQ(seen.work_area, work);
    EXPECT_EQ(seen.outer, c.outer) << "frame " << ::testing::PrintToString(seen.frame);
    EXPECT_EQ(seen.inner, expected_inner(seen.frame)) << "frame " << ::testing::PrintToString(seen.frame);
    EXPECT_NE(seen.hints.find("minimum size: 900 by 560"), std::string::npos) << seen.hints;

    stop(*app, true);
  }
}

// Asks the window manager of `display_name` to iconify window `id`, as the user's minimise button
// does (an ICCCM WM_CHANGE_STATE request sent from this process).
bool iconify(const std::string& display_name, const std::string& id) {
  gdk_set_allowed_backends("x11");
  GdkDisplay* display = gdk_display_open(display_name.c_str());
  if (display == nullptr) return false;
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, std::stoul(id, nullptr, 16));
  if (window != nullptr) {
    gdk_window_iconify(window);
    gdk_display_flush(display);
    g_object_unref(window);
  }
  gdk_display_close(display);
  return window != nullptr;
}

// Presses and releases the key of `keysym` as the keyboard does (XTest): the active window has it.
bool press_key(const std::string& display_name, KeySym keysym) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const KeyCode code = XKeysymToKeycode(display, keysym);
  const bool pressed = code != 0 && XTestFakeKeyEvent(display, code, True, CurrentTime) &&
                       XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);
  return pressed;
}

// "Normal", "Iconic" or "" as xprop reports the window's WM_STATE.
std::string wm_state(const WmTools& tools, const velmor::Environment& env, const std::string& id) {
  std::smatch m;
  const std::string text = run_tool(tools["xprop"], {"-id", id, "WM_STATE"}, env);
  return std::regex_search(text, m, std::regex("window state: (\\w+)")) ? m[1].str() : std::string();
}

TEST(AppWindowUnderWindowManager, ASecondStartWithALinkBringsAMinimisedWindowBack) {
  WmTools tools;
  std::string missing;
  if (!tools.available(missing)) GTEST_SKIP() << "needs " << missing << " (packages xvfb, openbox, x11-utils)";
  AppHome app_home;
  std::string why;
  std::unique_ptr<Desktop> desktop = bring_up_desktop_with_retry(tools, app_home, kCases[0], why);
  if (!desktop) GTEST_SKIP() << why;
  const velmor::Environment& env = desktop->env;

  auto app = start_program(env);
  ASSERT_TRUE(app) << app.error().joined();
  const std::string client = wait_for_client(tools, env, app->pid());
  ASSERT_FALSE(client.empty()) << "the program's window never became a window manager client";
  ASSERT_TRUE(wait_until([&] { return wm_state(tools, env, client) == "Normal"; }));

  ASSERT_TRUE(iconify(desktop->server->display(), client));
  ASSERT_TRUE(wait_until([&] { return wm_state(tools, env, client) == "Iconic"; }))
      << "the window manager did not minimise the window";

  // A second start hands its arguments over and ends with status 0.
  const auto second_start = [&](std::vector<std::string> args) {
    auto later = start_program(env, std::move(args));
    ASSERT_TRUE(later) << later.error().joined();
    auto ended = later->wait_until(nullptr, 60s);
    ASSERT_TRUE(ended && *ended) << "the second start did not end";
    EXPECT_EQ((*ended)->code(), 0) << (*ended)->display();
  };
  // Without a ticket the running window is left as it is.
  ASSERT_NO_FATAL_FAILURE(second_start({"--flag"}));
  EXPECT_EQ(wm_state(tools, env, client), "Iconic");
  ASSERT_NO_FATAL_FAILURE(second_start({"korvex-site://handoff?ticket=0123456789abcdef0123456789abcdef01234567"}));
  EXPECT_TRUE(wait_until([&] { return wm_state(tools, env, client) == "Normal"; }))
      << "the hand-off did not bring the window back; WM_STATE " << wm_state(tools, env, client);
  const std::vector<long> client_id{std::stol(client, nullptr, 16)};
  EXPECT_TRUE(wait_until([&] {
    return xprop_values(run_tool(tools["xprop"], {"-root", "_NET_ACTIVE_WINDOW"}, env)) == client_id;
  })) << "the window did not become the active window";
  EXPECT_TRUE(still_running(*app));
  stop(*app, true);
}

// Every client window of process `pid` among the window manager's clients.
std::vector<std::string> clients_of(const WmTools& tools, const velmor::Environment& env, pid_t pid) {
  std::vector<std::string> found;
  for (long id : xprop_values(run_tool(tools["xprop"], {"-root", "_NET_CLIENT_LIST"}, env))) {
    const std::string hex = "0x" + [&] { std::ostringstream s; s << std::hex << id; return s.str(); }();
    auto owner = xprop_values(run_tool(tools["xprop"], {"-id", hex, "_NET_WM_PID"}, env));
    if (owner.size() == 1 && owner[0] == pid) found.push_back(hex);
  }
  return found;
}

// The children of `pid` whose name starts with `name` (as /proc/<child>/stat has it).
int children_named(pid_t pid, const std::string& name) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == pid && line.compare(open + 1, name.size(), name) == 0 && state != 'Z') ++count;
  }
  return count;
}

// A start beside a copy that runs but does not answer (stopped here) never runs a second window on
// the same profile: it waits for the copy, then says in a small message box, in the copy's page
// language, that KorVEX Site is running but not answering, and ends without its hand-off ticket.
// The copy, once it runs again, drops that start's arguments (their sender has gone) instead of
// acting on them, and answers later starts as before.
TEST(AppWindowUnderWindowManager, AStartBesideACopyThatDoesNotAnswerSaysSoAndEndsWithoutItsTicket) {
  WmTools tools;
  std::string missing;
  if (!tools.available(missing)) GTEST_SKIP() << "needs " << missing << " (packages xvfb, openbox, x11-utils)";
  const auto import = find_program("import");
  const auto convert = find_program("convert");
  if (!import || !convert) GTEST_SKIP() << "needs import and convert (package imagemagick)";
  AppHome app_home;
  std::string why;
  std::unique_ptr<Desktop> desktop = bring_up_desktop_with_retry(tools, app_home, kCases[0], why);
  if (!desktop) GTEST_SKIP() << why;
  const velmor::Environment& env = desktop->env;
  const std::filesystem::path logs = app_home.home.path();
  const auto start_logged = [&](const std::filesystem::path& log, std::vector<std::string> args) {
    LogFile file(log);
    velmor::SpawnOptions spawn;
    spawn.program = kRealProgram;
    spawn.args = std::move(args);
    spawn.environment = env;
    spawn.stderr_to = file.output();
    return velmor::ChildProcess::spawn(spawn);
  };

  auto first = start_logged(logs / "first.log", {});
  ASSERT_TRUE(first) << first.error().joined();
  const std::string client = wait_for_client(tools, env, first->pid());
  ASSERT_FALSE(client.empty()) << "the program's window never became a window manager client";
  // Its page has drawn and said its language: the record names the copy and the language.
  const std::filesystem::path record = app_home.home.path() / ".local/state/com.korvex.site" / "instance";
  ASSERT_TRUE(wait_until([&] {
    const korvex::shell::RunningCopy copy = korvex::shell::running_copy_from(read_file(record));
    return copy.pid == first->pid() && copy.language == "zh-CN";
  }, 180s)) << read_file(record);
  // Minimised: a hand-off taken by the copy would bring its window back.
  ASSERT_TRUE(iconify(desktop->server->display(), client));
  ASSERT_TRUE(wait_until([&] { return wm_state(tools, env, client) == "Iconic"; }));

  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
  auto second = start_logged(logs / "second.log", {"--handoff=0123456789abcdef0123456789abcdef01234567"});
  ASSERT_TRUE(second) << second.error().joined();
  std::vector<std::string> boxes;
  ASSERT_TRUE(wait_until([&] { return !(boxes = clients_of(tools, env, second->pid())).empty(); }, 120s))
      << "no message box; the second start said:\n" << read_file(logs / "second.log");
  // One window of the program (the stopped copy's) and the message box: no second main window,
  // no web process, nothing of the page that would take the ticket.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(clients_of(tools, env, first->pid()).size(), 1u);
  EXPECT_EQ(children_named(second->pid(), "WebKitWebProces"), 0);
  const Rect box = absolute_geometry(tools, env, boxes.front());
  EXPECT_LT(box.width, 700) << "a small message box, not a window of the program";
  EXPECT_LT(box.height, 400);
  EXPECT_NE(run_tool(tools["xprop"], {"-id", boxes.front(), "WM_NAME"}, env).find("\"KorVEX Site\""), std::string::npos);
  EXPECT_NE(read_file(logs / "second.log")
                .find("[single-instance] KorVEX Site is running (process " + std::to_string(first->pid()) +
                      ") but did not answer this start; nothing was started beside it"),
            std::string::npos)
      << read_file(logs / "second.log");
  // The box's own pixels (a picture of the screen shows GTK's windows black under Xvfb): drawn,
  // with text on it, not one colour. Kept for a person to look at when KORVEX_SCREENSHOTS says where.
  const std::filesystem::path picture = logs / "not-answering.png";
  const ToolRun pictured = run_tool_verbose(*import, {"-window", boxes.front(), picture.string()}, env);
  ASSERT_TRUE(pictured.ok) << pictured.err;
  const double spread = std::stod(run_tool(*convert, {picture.string(), "-colorspace", "Gray", "-format",
                                                      "%[fx:standard_deviation]", "info:"}, env));
  EXPECT_GT(spread, 0.05) << "the message box is one flat colour";
  if (const char* folder = std::getenv("KORVEX_SCREENSHOTS")) {
    std::filesystem::copy_file(picture, std::filesystem::path(folder) / "start-beside-a-copy-not-answering.png",
                               std::filesystem::copy_options::overwrite_existing);
  }

  // The keyboard answers the box, and the start ends without having started anything.
  ASSERT_TRUE(wait_until([&] {
    return xprop_values(run_tool(tools["xprop"], {"-root", "_NET_ACTIVE_WINDOW"}, env)) ==
           std::vector<long>{std::stol(boxes.front(), nullptr, 16)};
  })) << "the message box did not get the keyboard";
  ASSERT_TRUE(press_key(desktop->server->display(), XK_Return));
  auto ended = second->wait_until(nullptr, 60s);
  ASSERT_TRUE(ended && *ended) << "the second start did not end";
  EXPECT_EQ((*ended)->code(), 1) << (*ended)->display();

  // The copy runs again: it drops the start that gave up, and answers the next one.
  ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);
  EXPECT_TRUE(wait_until([&] {
    return read_file(logs / "first.log")
               .find("[single-instance] a later start gave up waiting before its arguments were read; they are dropped") !=
           std::string::npos;
  })) << read_file(logs / "first.log");
  auto third = start_program(env, {"--flag"});
  ASSERT_TRUE(third) << third.error().joined();
  auto third_ended = third->wait_until(nullptr, 60s);
  ASSERT_TRUE(third_ended && *third_ended) << "the third start did not end";
  EXPECT_EQ((*third_ended)->code(), 0) << (*third_ended)->display();
  EXPECT_EQ(wm_state(tools, env, client), "Iconic") << "the ticket of the start that gave up was taken";
  EXPECT_TRUE(still_running(*first));
  stop(*first, true);
}

// A start whose profile's lock cannot be had (here the instance folder is another user's) runs
// nothing and says why in a small message box, in Chinese, naming the folder and that user; the
// keyboard answers it and the start ends with status 1, with no window and no web process of the
// program.
TEST(AppWindowUnderWindowManager, AStartWithoutTheProfilesLockSaysWhyAndEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  WmTools tools;
  std::string missing;
  if (!tools.available(missing)) GTEST_SKIP() << "needs " << missing << " (packages xvfb, openbox, x11-utils)";
  const auto import = find_program("import");
  const auto convert = find_program("convert");
  if (!import || !convert) GTEST_SKIP() << "needs import and convert (package imagemagick)";
  AppHome app_home;
  const std::filesystem::path instance = app_home.home.path() / ".local/state/com.korvex.site";
  std::filesystem::create_directories(instance);
  ASSERT_EQ(::chown(instance.c_str(), 65534, 65534), 0);
  std::string why;

  std::unique_ptr<Desktop> desktop = bring_up_desktop_with_retry(tools, app_home, kCases[0], why);
  if (!desktop) GTEST_SKIP() << why;
  const velmor::Environment& env = desktop->env;
  LogFile log(app_home.home.path() / "start.log");
  velmor::SpawnOptions spawn;
  spawn.program = kRealProgram;
  spawn.args = {"--handoff=0123456789abcdef0123456789abcdef01234567"};
  spawn.environment = env;
  spawn.stderr_to = log.output();
  auto start = velmor::ChildProcess::spawn(spawn);
  ASSERT_TRUE(start) << start.error().joined();
  std::vector<std::string> boxes;
  ASSERT_TRUE(wait_until([&] { return !(boxes = clients_of(tools, env, start->pid())).empty(); }, 120s))
      << "no message box; the start said:\n" << read_file(app_home.home.path() / "start.log");
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(children_named(start->pid(), "WebKitWebProces"), 0);
  const Rect box = absolute_geometry(tools, env, boxes.front());
  EXPECT_LT(box.width, 700) << "a small message box, not a window of the program";
  EXPECT_NE(run_tool(tools["xprop"], {"-id", boxes.front(), "WM_NAME"}, env).find("\"KorVEX Site\""), std::string::npos);
  EXPECT_EQ(read_file(app_home.home.path() / "start.log"),
            "[single-instance] the lock of this profile cannot be had (" + instance.string() + "): " + instance.string() +
                " is a folder of another user (uid 65534); nothing was started\n");
  const std::filesystem::path picture = app_home.home.path() / "no-lock.png";
  const ToolRun pictured = run_tool_verbose(*import, {"-window", boxes.front(), picture.string()}, env);
  ASSERT_TRUE(pictured.ok) << pictured.err;
  const double spread = std::stod(run_tool(*convert, {picture.string(), "-colorspace", "Gray", "-format",
                                                      "%[fx:standard_deviation]", "info:"}, env));
  EXPECT_GT(spread, 0.05) << "the message box is one flat colour";
  if (const char* folder = std::getenv("KORVEX_SCREENSHOTS")) {
    std::filesystem::copy_file(picture, std::filesystem::path(folder) / "start-without-the-profile-lock.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  ASSERT_TRUE(wait_until([&] {
    return xprop_values(run_tool(tools["xprop"], {"-root", "_NET_ACTIVE_WINDOW"}, env)) ==
           std::vector<long>{std::stol(boxes.front(), nullptr, 16)};
  })) << "the message box did not get the keyboard";
  ASSERT_TRUE(press_key(desktop->server->display(), XK_Return));
  auto ended = start->wait_until(nullptr, 60s);
  ASSERT_TRUE(ended && *ended) << "the start did not end";
  EXPECT_EQ((*ended)->code(), 1) << (*ended)->display();
  EXPECT_FALSE(std::filesystem::exists(app_home.home.path() / ".korvex"));
}

}  // namespace
