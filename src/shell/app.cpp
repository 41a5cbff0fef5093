#include "shell/app.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/bridge/bridge.h"
#include "host/bridge/commands.h"
#include "host/config/context.h"
#include "host/downloads/download_policy.h"
#include "host/navigation/navigation_policy.h"
#include "host/permissions/authority.h"
#include "host/plugins/dialog.h"
#include "host/plugins/folders.h"
#include "host/plugins/opener.h"
#include "host/plugins/router.h"
#include "host/plugins/window.h"
#include "host/watchdog/page_watchdog.h"
#include "host/window/automation_sessions.h"
#include "host/window/context_menu.h"
#include "host/window/given_up_page.h"
#include "host/window/script_dialogs.h"
#include "host/window/start_sign.h"
#include "host/window/start_theme.h"
#include "host/window/web_renderer.h"
#include "host/window/web_view.h"
#include "shell/commands.h"
#include "shell/handoff.h"
#include "shell/running_copy_dialog.h"
#include "shell/runtime/openclaw_runtime.h"
#include "shell/single_instance.h"
#include "shell/user_jwt.h"
#include "shell/window_fit.h"
#include "velmor/base/log.h"
#include "velmor/net/http_client.h"

namespace korvex::shell {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kFailureStatus = 101;
constexpr std::string_view kShutdownTag = "[shutdown] ";
// How long quitting waits for a cancelled start to end, then for the other command threads.
constexpr std::chrono::seconds kStartQuitLimit{15};
constexpr std::chrono::seconds kCommandsQuitLimit{5};

// ---- the application context, built on a thread with an 8 MiB stack -----------------------------

struct ContextJob {
  std::string_view asset_blob;
  std::optional<velmor::Result<host::config::AppContext>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result = host::config::build_context(job->asset_blob);
  return nullptr;
}

// nullopt after the failure has been reported; `exit_status` then holds the status.
std::optional<host::config::AppContext> create_context(std::string_view asset_blob, int& exit_status) {
  ContextJob job;
  job.asset_blob = asset_blob;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    velmor::log_line(velmor::kNoTag, "unable to create thread with 8MiB stack");
    exit_status = kFailureStatus;
    return std::nullopt;
  }
  pthread_setname_np(thread, "context-create");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    velmor::log_line(velmor::kNoTag, "the generated application context panicked during creation: " +
                                         (job.result ? job.result->error().joined() : std::string("no result")));
    exit_status = kFailureStatus;
    return std::nullopt;
  }
  return std::move(**job.result);
}

bool has_flag(const std::vector<std::string>& args, const char* flag) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) return true;
  }
  return false;
}

std::string current_dir() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string startup_id_from_environment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = g_getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

// ---- the running application ----------------------------------------------------------------------

struct App {
  host::config::AppContext context;
  PendingHandoffTickets pending;
  DeepLinkState deep_link;
  host::bridge::CommandTable commands;
  std::unique_ptr<host::bridge::Bridge> bridge;
  host::plugins::GioOpener opener;
  std::unique_ptr<host::permissions::FsScope> fs_scope;
  std::unique_ptr<host::plugins::GtkDialogPresenter> dialogs;
  std::unique_ptr<host::plugins::PluginRouter> plugins;
  std::unique_ptr<runtime::OpenclawRuntime> runtime;
  std::unique_ptr<InstanceServer> instance;
  GtkWindow* window = nullptr;  // "main"; null once destroyed
  WebKitWebView* view = nullptr;
  std::optional<std::string> web_data_refused;  // the web view keeps the page's data in memory: why

  HandoffDelivery delivery(std::string startup_id) {
    return HandoffDelivery{
        [this](const std::string& ticket) {
          if (bridge) bridge->emit(kHandoffEvent, nlohmann::ordered_json(ticket));
        },
        [this, startup_id] {
          if (window != nullptr) host::window::present_window(window, startup_id.c_str());
        },
    };
  }

  // A later start of the program handed its arguments over.
  void on_second_instance(const SecondInstanceMessage& message) {
    deep_link.take_from_arguments(message.args);
    const HandoffDelivery deliver = delivery(message.startup_id);
    for (std::string& ticket : tickets_in_arguments(message.args, false)) {
      deliver_handoff_ticket(pending, deliver, std::move(ticket), true);
    }
  }

  // ---- WebDriver (test runs only) ----

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<App*>(data)->view;
  }

  // A driver took over: it names the program and gets the one view. The program ends when the
  // session is closed, so it never runs on without anyone driving it (a session that ended with
  // the web process is no close: see host/window/automation_sessions.h).
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<App*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "korvex-site");
    webkit_application_info_set_version(info, 0, 1, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    if (app->window != nullptr) host::window::follow_automation_session(app->view, G_OBJECT(session));
  }

  void on_automation_closed() {
    if (window != nullptr) gtk_window_close(window);
    else if (gtk_main_level() > 0) gtk_main_quit();
  }

  // The page's language, for the host's own dialogs and menus.
  std::function<std::string()> page_language() {
    return [bridge = bridge.get()] { return bridge->page_language(); };
  }

  // The hidden main window with its web view and bridge, wired for the page: WebDriver
  // sessions (test runs only), dialogs and menus, the navigation policy.
  void open_window(WebKitWebContext* web_context, WebKitSettings* settings, WebKitUserContentManager* content,
                   bool automation);
  // The runtime commands' state over `coordinator`; a gateway this process started stops with
  // the window.
  void start_runtime_commands(runtime::AttachOrSpawn coordinator);
  // The start background, the plug-ins with what they may reach, downloads, and the page's
  // calls to the commands.
  void attach_plugins(WebKitWebContext* web_context);

  // Fit and show the window, then collect the tickets the process was started with.
  velmor::Status setup(const std::vector<std::string>& args) {
    if (window != nullptr) VELMOR_TRY_STATUS(fit_window_initial(window));
    deep_link.take_from_arguments(args);
    const HandoffDelivery deliver = delivery({});
    for (std::string& ticket : tickets_in_arguments(args, true)) {
      deliver_handoff_ticket(pending, deliver, std::move(ticket), false);
    }
    return {};
  }
};

RuntimeCommandBodies runtime_bodies(runtime::OpenclawRuntime& openclaw) {
  using host::bridge::CommandArgs;
  using host::bridge::CommandResult;
  RuntimeCommandBodies bodies;
  const auto caller = [](const CommandArgs& args) {
    return runtime::CallerIdentity{args.optional_text("jwt"), args.optional_text("enterpriseId"),
                                   args.optional_text("userKey")}
        .key();
  };
  bodies.status = [&openclaw, caller](const CommandArgs& args) -> CommandResult {
    runtime::StatusCheck check;
    if (auto purpose = args.optional_text("purpose")) {
      auto known = runtime::check_purpose_from_text(*purpose);
      if (!known) return velmor::fail("unknown status check purpose \"" + *purpose + "\" (look or reconnect)");
      check.purpose = *known;
    }
    if (auto socket = args.optional_text("socket")) {
      auto known = runtime::page_socket_from_text(*socket);
      if (!known) return velmor::fail("unknown page connection state \"" + *socket + "\" (working or none)");
      check.socket = *known;
    }
    return openclaw.status(caller(args), check);
  };
  bodies.endpoint = [&openclaw, caller](const CommandArgs& args) -> CommandResult {
    return openclaw.endpoint(caller(args));
  };
  bodies.refresh_jwt = [&openclaw, caller](const CommandArgs& args) -> CommandResult {
    // Never a user's token beside another user's gateway.
    VELMOR_TRY_STATUS(openclaw.store_user_token(*caller(args), [&] {
      return UserJwtFile::process().refresh(args.text("jwt"), std::getenv("HOME"));
    }));
    return nlohmann::ordered_json(nullptr);
  };
  bodies.start = [&openclaw](const CommandArgs& args) -> CommandResult {
    VELMOR_TRY(std::string started,
               openclaw.start(runtime::StartRequest{args.text("jwt"), args.text("coreBaseUrl"),
                                                    args.optional_text("enterpriseId"),
                                                    args.optional_text("userKey")}));
    return nlohmann::ordered_json(std::move(started));
  };
  bodies.confirm = [&openclaw, caller](const CommandArgs& args) -> CommandResult {
    return openclaw.confirm_gateway(caller(args), args.text("wsUrl"));
  };
  bodies.stop = [&openclaw](const CommandArgs& args) -> CommandResult {
    VELMOR_TRY_STATUS(openclaw.stop(runtime::StartRequest{args.text("jwt"), "", args.optional_text("enterpriseId"),
                                                          args.optional_text("userKey")}));
    return nlohmann::ordered_json(nullptr);
  };
  return bodies;
}

// What the plug-ins may reach: the permission authority and scope, the opener, dialogs, the app's
// identity and folders, events to the page, the current deep links, and the window.
host::plugins::PluginEnvironment plugin_environment(App& app, const host::plugins::Folders& folders) {
  host::plugins::PluginEnvironment env;
  env.authority = &app.context.authority;
  env.fs_scope = app.fs_scope.get();
  env.opener = &app.opener;
  env.dialogs = app.dialogs.get();
  env.identity = {app.context.product_name, app.context.version, app.context.identifier};
  env.web_data_refused = app.web_data_refused;
  env.folders = folders;
  env.emit = [bridge = app.bridge.get()](const std::string& event, const nlohmann::json& payload) {
    bridge->emit(event, payload);
  };
  env.current_deep_links = [deep_link = &app.deep_link]() {
    std::vector<std::string> links;
    if (auto current = deep_link->current()) links.push_back(*current);
    return links;
  };
  env.window = app.window;
  env.view = app.view;
  return env;
}

gboolean on_close_stop_runtime(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<runtime::OpenclawRuntime*>(data)->on_close();
  return FALSE;  // the window always closes
}

void App::open_window(WebKitWebContext* web_context, WebKitSettings* settings, WebKitUserContentManager* content,
                      bool automation) {
  bridge = std::make_unique<host::bridge::Bridge>(content);
  window = host::config::create_main_window(context);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  view = host::window::create_web_view(window, web_context, settings, content, automation);
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    host::window::end_with_automation_sessions(view, [this] { on_automation_closed(); });
    g_signal_connect(web_context, "automation-started", G_CALLBACK(App::on_automation_started), this);
  }
  bridge->attach_view(view);
  // The host's dialogs and menus speak the page's language. Under WebDriver the page's dialogs
  // stay WebKit's, where the driver's alert commands answer them.
  if (!automation) host::window::answer_script_dialogs(view, page_language());
  host::window::restrict_context_menus(view, page_language());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  host::navigation::attach_navigation_policy(
      view, opener, host::config::start_url(context),
      host::navigation::frame_origins_from(context.assets.get("/korvex-host.json").value_or("")),
      // The page says so where the frame was to be (the page editor's preview).
      [bridge = bridge.get()](const std::string& origin, const std::string& site,
                              host::navigation::FrameRefusalReason reason) {
        nlohmann::ordered_json payload{{"origin", origin}, {"reason", host::navigation::reason_name(reason)}};
        if (!site.empty()) payload["site"] = site;
        bridge->emit(host::navigation::kFrameOriginRefusedEvent, payload);
      });
  host::watchdog::attach_page_watchdog(
      view, host::config::start_url(context), host::navigation::page_frames(view),
      // The window says why the page is not loaded again.
      [view = view, language = page_language()](host::watchdog::PageGivenUp why) {
        host::window::show_given_up_page(view, host::window::given_up_words(language(), why));
      });
}

void App::start_runtime_commands(runtime::AttachOrSpawn coordinator) {
  runtime = std::make_unique<runtime::OpenclawRuntime>(
      std::move(coordinator),
      // From the start's worker thread: hand the event to the main thread and go on.
      [this](std::string_view event, nlohmann::ordered_json payload) {
        host::bridge::post_to_main([this, event = std::string(event), payload = std::move(payload)] {
          if (bridge) bridge->emit(event, payload);
        });
      });
  g_signal_connect(window, "delete-event", G_CALLBACK(on_close_stop_runtime), runtime.get());
  register_shell_commands(commands, pending, runtime_bodies(*runtime));
}

void App::attach_plugins(WebKitWebContext* web_context) {
  const host::plugins::Folders folders = host::plugins::Folders::from_environment(context.identifier);
  // From the first frame the window shows the background of the page that will appear, and a
  // quiet sign that the program is starting when that page takes more than a moment.
  const host::window::StartLook look = host::window::read_start_look(folders.app_data());
  host::window::paint_start_background(window, view, look);
  host::window::show_start_sign(view, host::window::start_background_is_dark(look), host::window::kStartSignDelay,
                                host::window::kFirstScreenWait, page_language());
  bridge->on_first_screen_drawn([this] {
    host::window::end_start_sign(view);
    // A later start that finds this copy not answering speaks the page's language.
    if (instance) instance->record_page_language(bridge->page_language());
  });
  fs_scope = std::make_unique<host::permissions::FsScope>(context.authority, folders.home);
  dialogs = std::make_unique<host::plugins::GtkDialogPresenter>(window, page_language());
  host::downloads::attach_download_policy(web_context, view, *dialogs, host::downloads::default_download_folder());
  {
    host::plugins::PluginEnvironment env = plugin_environment(*this, folders);
    host::plugins::emit_focus_changes(window, env.emit);
    plugins = std::make_unique<host::plugins::PluginRouter>(std::move(env));
  }
  commands.set_plugin_handler(plugins->handler());
  bridge->set_call_handler([commands = &commands](host::bridge::PageCall call, host::bridge::CommandReply reply) {
    commands->dispatch(std::move(call), std::move(reply));
  });
}

// An inspector server would let any local process drive the page and its bridge.
void refuse_inspector_servers() {
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

// A copy that holds the instance lock did not take this start's arguments: this start runs
// nothing and acts on none of them (a hand-off ticket stays unused), and says so, in a message box
// when a display opens.
int end_beside_unanswering_copy(const RunningCopy& copy, int& argc, char**& argv) {
  velmor::log_line(kSingleInstanceTag,
                   "KorVEX Site is running" + (copy.pid > 0 ? " (process " + std::to_string(copy.pid) + ")" : std::string()) +
                       " but did not answer this start; nothing was started beside it");
  gdk_set_allowed_backends("x11,*");
  if (gtk_init_check(&argc, &argv)) tell_running_copy_not_answering(copy);
  return 1;
}

// The profile's lock cannot be had: this start runs nothing beside a copy it cannot see, and says
// why, in a message box when a display opens.
int end_without_profile_lock(const NoLock& no_lock, int& argc, char**& argv) {
  velmor::log_line(kSingleInstanceTag, "the lock of this profile cannot be had" +
                                           (no_lock.folder.empty() ? std::string() : " (" + no_lock.folder + ")") +
                                           ": " + no_lock.reason + "; nothing was started");
  gdk_set_allowed_backends("x11,*");
  if (gtk_init_check(&argc, &argv)) tell_no_profile_lock(no_lock);
  return 1;
}

// One copy per profile: a later start hands its arguments over and ends, without a display.
// Returns the exit status when this process is not the one to run; else `server` holds the
// running copy's service.
std::optional<int> claim_single_instance(const std::vector<std::string>& args, int& argc, char**& argv,
                                         std::unique_ptr<InstanceServer>& server) {
  SecondInstanceMessage own{current_dir(), args, startup_id_from_environment()};
  auto claim = InstanceClaim::claim(own, {});
  if (!claim) return end_without_profile_lock(NoLock{default_instance_dir(), claim.error().joined(), std::nullopt, ""}, argc, argv);
  if (claim->no_lock) return end_without_profile_lock(*claim->no_lock, argc, argv);
  if (claim->forwarded) return 0;
  if (!claim->refused.empty()) {
    velmor::log_line(kSingleInstanceTag, claim->refused);
    return 1;
  }
  if (claim->unanswered) return end_beside_unanswering_copy(*claim->unanswered, argc, argv);
  server = std::move(claim->server);
  return std::nullopt;
}

// GTK on its display; window placement needs X11, elsewhere only the size and the minimum
// apply. False (with the failure written) when no display opens.
bool open_display(int& argc, char**& argv) {
  gdk_set_allowed_backends("x11,*");
  if (gtk_init_check(&argc, &argv)) return true;
  const char* display = g_getenv("DISPLAY");
  velmor::log_line(velmor::kNoTag, std::string("error while running korvex-site app: cannot open display ") +
                                       (display ? display : "(unset)"));
  return false;
}

// Quitting, after the main loop: later starts no longer reach this process (they become the
// running copy themselves); a start still under way is cancelled through its token, so no
// gateway outlives the program unpublished; then the command threads end and are joined, and
// nothing holds the application state any more.
void quit(std::unique_ptr<App> app, int exit_status) {
  app->instance.reset();
  app->runtime->shut_down(kStartQuitLimit);
  if (!app->commands.shut_down(kCommandsQuitLimit)) {
    // A command went on past its cancellation and the limit: end here, before the state and the
    // static destructors go from under its feet.
    velmor::log_line(kShutdownTag, "a command is still running; the program ends without it");
    std::fflush(nullptr);
    ::_exit(exit_status);
  }
}

}  // namespace

int run(int argc, char** argv, const RunOptions& options) {
  // libcurl's global set-up is not thread-safe: do it before any other thread exists.
  velmor::http_global_init();
  std::vector<std::string> args(argv, argv + argc);
  const bool automation = has_flag(args, "--automation");
  if (!automation) refuse_inspector_servers();
  // Like the line above, it changes the environment: before any other thread exists.
  host::window::choose_web_renderer();

  std::unique_ptr<InstanceServer> instance;
  if (auto ended = claim_single_instance(args, argc, argv, instance)) return *ended;
  // Copies of the user's token that writers killed half-way left lie about no longer.
  UserJwtFile::process().clear_leftovers(std::getenv("HOME"));

  int exit_status = 0;
  auto app = std::make_unique<App>();
  {
    std::optional<host::config::AppContext> context = create_context(options.asset_blob, exit_status);
    if (!context) return exit_status;
    app->context = std::move(*context);
  }
  app->instance = std::move(instance);
  host::config::apply_process_identity(app->context);

  if (!open_display(argc, argv)) return kFailureStatus;
  host::config::install_default_icon(app->context);

  WebKitWebContext* web_context = host::config::create_web_context(app->context, &app->web_data_refused);
  WebKitSettings* settings = host::config::create_web_view_settings();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  app->open_window(web_context, settings, content, automation);
  app->start_runtime_commands(options.coordinator ? options.coordinator : runtime::unavailable_coordinator());
  app->attach_plugins(web_context);

  // The page starts loading before the window is fitted and shown, so that its web process starts
  // meanwhile. Nothing from the page (asset requests, commands) is handled before the main loop
  // runs, and by then the set-up below has finished.
  webkit_web_view_load_uri(app->view, host::config::start_url(app->context).c_str());
  if (velmor::Status setup = app->setup(args); !setup) {
    velmor::log_line(velmor::kNoTag,
                     "Failed to setup app: error encountered during setup hook: " + setup.error().joined());
    return 1;
  }
  if (app->instance) {
    app->instance->serve([app = app.get()](SecondInstanceMessage message) { app->on_second_instance(message); });
  }
  gtk_main();

  quit(std::move(app), exit_status);
  g_object_unref(content);
  g_object_unref(settings);
  return exit_status;
}

}  // namespace korvex::shell
