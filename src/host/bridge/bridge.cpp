#include "host/bridge/bridge.h"

#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <thread>
#include <utility>

#include "host/assets/asset_server.h"

namespace korvex::host::bridge {
namespace {

constexpr const char* kHandlerName = "korvexHost";
// The DOM events between the page's half of the bridge and the bridge's own script world.
constexpr const char* kCallEvent = "korvex-host:call";
constexpr const char* kReplyEvent = "korvex-host:reply";
constexpr const char* kHostEvent = "korvex-host:event";
// Dispatched on the top window by the page once its first screen has been drawn.
constexpr const char* kFirstScreenEvent = "korvex-host:first-screen-drawn";
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxQueuedEvents = 512;
constexpr std::string_view kDroppedReply = "command ended without a reply";

// Static initialisation runs on the process's main thread, which runs the GTK main loop.
const std::thread::id main_thread_id = std::this_thread::get_id();

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

template <typename Json>
std::string dump_json(const Json& value) {
  // Invalid UTF-8 (for example a file name in an error text) must not throw here.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The script, run in the bridge's script world, that hands one event to the page's listeners; the
// payload is JSON text already.
std::string event_script(const std::string& key, std::string_view event, const std::string& payload_json) {
  return "window.__korvexHostEvent && window.__korvexHostEvent(" + nlohmann::json(key).dump() + "," +
         dump_json(nlohmann::json(std::string(event))) + "," + dump_json(nlohmann::json(payload_json)) + ")";
}

std::string random_key() {
  unsigned char bytes[24];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

// True when `uri` is a page of the app origin.
bool is_app_page(const char* uri) { return uri != nullptr && assets::is_app_uri(uri); }

// Owns the references a WebKit reply needs; released on the main thread (see CommandReply::State).
struct WebKitReplyRef {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  WebKitReplyRef(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  WebKitReplyRef(const WebKitReplyRef&) = delete;
  WebKitReplyRef& operator=(const WebKitReplyRef&) = delete;
  ~WebKitReplyRef() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

CommandReply::Sink webkit_sink(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto ref = std::make_shared<WebKitReplyRef>(reply, context);
  return [ref](bool ok, std::string text) {
    if (!ok) {
      webkit_script_message_reply_return_error_message(ref->reply, text.c_str());
      return;
    }
    // The reply travels as JSON text and the page parses it: a structured value loses the
    // order of its keys on the way to the web process.
    JSCValue* value = jsc_value_new_string(ref->context, text.c_str());
    webkit_script_message_reply_return_value(ref->reply, value);
    g_object_unref(value);
  };
}

}  // namespace

void post_to_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---- CommandReply -------------------------------------------------------------------------------

struct CommandReply::State {
  Sink sink;
  bool answered = false;  // main thread only

  explicit State(Sink s) : sink(std::move(s)) {}
  ~State() {
    if (!sink) return;
    if (on_main_thread()) {
      if (!answered) sink(false, std::string(kDroppedReply));
      return;
    }
    // The sink may hold WebKit objects: answer and release them on the main thread.
    post_to_main([sink = std::move(sink), answered = answered] {
      if (!answered) sink(false, std::string(kDroppedReply));
    });
  }
};

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

void CommandReply::resolve(const nlohmann::ordered_json& value) const {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  if (state_->sink) state_->sink(true, dump_json(value));
}

void CommandReply::resolve(const nlohmann::json& value) const {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  if (state_->sink) state_->sink(true, dump_json(value));
}

void CommandReply::reject(std::string_view message) const {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  if (state_->sink) state_->sink(false, std::string(message));
}

void CommandReply::reject(const velmor::Error& error) const { reject(error.joined()); }

void CommandReply::settle(const velmor::Result<nlohmann::ordered_json>& outcome) const {
  if (outcome) resolve(*outcome);
  else reject(outcome.error());
}

void CommandReply::settle(const velmor::Result<nlohmann::json>& outcome) const {
  if (outcome) resolve(*outcome);
  else reject(outcome.error());
}

bool CommandReply::answered() const { return state_ && state_->answered; }

bool split_plugin_call(std::string_view name, std::string_view& plugin, std::string_view& command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return false;
  std::string_view rest = name.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  plugin = rest.substr(0, bar);
  command = rest.substr(bar + 1);
  return true;
}

// ---- Bridge -------------------------------------------------------------------------------------

struct Bridge::Impl {
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;  // weak; cleared when the view is destroyed
  std::string key = random_key();
  CallHandler handler;
  std::function<void()> on_first_screen;
  bool page_ready = false;
  std::string page_language;  // <html lang> of the current page, as it reported it
  std::deque<std::string> queued;  // event scripts waiting for the page to say it is ready
  gulong message_signal = 0;
  gulong load_signal = 0;

  std::string page_script() const;
  std::string bridge_script() const;
  std::string filled(std::string source) const;
  void deliver(const std::string& js) const {
    webkit_web_view_evaluate_javascript(view, js.c_str(), -1, kScriptWorld.data(), nullptr, nullptr, nullptr, nullptr);
  }
  void send_event(std::string js) {
    if (view == nullptr) return;  // window gone: nobody to tell
    if (!page_ready) {
      if (queued.size() >= kMaxQueuedEvents) queued.pop_front();
      queued.push_back(std::move(js));
      return;
    }
    deliver(js);
  }
  void page_said_ready() {
    page_ready = true;
    while (!queued.empty() && view != nullptr) {
      std::string js = std::move(queued.front());
      queued.pop_front();
      deliver(js);
    }
  }
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
};

// The page's half, in the page's own script world: `window.__KORVEX_HOST__`. It holds no key and
// reaches no handler; it hands each call to the bridge's half as a DOM event on the top window,
// which only the top document's own scripts can reach (a frame of another origin cannot).
//   call:  "<id> <message JSON without the key>"      (cancelled by the bridge's half: taken)
//   reply: "<id> 1<reply JSON>" or "<id> 0<error text>"
//   event: "<event name as JSON>\n<payload JSON>"
std::string Bridge::Impl::page_script() const {
  return R"JS((() => {
  'use strict';
  if (window.top !== window || location.origin !== ORIGIN) return;
  if (Object.prototype.hasOwnProperty.call(window, '__KORVEX_HOST__')) return;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const Custom = CustomEvent;
  const textOf = (e) => (e !== null && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
  const pending = new Map();
  const listeners = new Map();
  let lastId = 0;

  window.addEventListener(REPLY_EVENT, (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const space = text.indexOf(' ');
    const id = Number(text.slice(0, space));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const body = text.slice(space + 2);
    if (text.charAt(space + 1) !== '1') { call.reject(body); return; }
    try { call.resolve(JSON.parse(body)); } catch (err) { call.reject(textOf(err)); }
  });

  window.addEventListener(HOST_EVENT, (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const newline = text.indexOf('\n');
    let event, payload;
    try { event = JSON.parse(text.slice(0, newline)); payload = JSON.parse(text.slice(newline + 1)); } catch (err) { return; }
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry.handler({ event, payload }); } catch (err) { console.error(err); }
    }
  });

  function invoke(command, args) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      message = { cmd: String(command), bytes: true };
    } else {
      message = { cmd: String(command), args: args === undefined || args === null ? {} : args };
    }
    let text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(textOf(e)); }
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const untaken = dispatch(new Custom(CALL_EVENT, { detail: id + ' ' + text, cancelable: true }));
      if (untaken) { pending.delete(id); reject('bridge is not ready'); }
    });
  }

  function listen(event, handler) {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject('listen: handler is not a function');
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    const entry = { handler };
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }

  const host = {};
  Object.defineProperty(host, 'invoke', { value: invoke, enumerable: true });
  Object.defineProperty(host, 'listen', { value: listen, enumerable: true });
  Object.defineProperty(window, '__KORVEX_HOST__', { value: Object.freeze(host), writable: false, configurable: false, enumerable: false });
})();
)JS";
}

// The bridge's half, in a script world of its own in the top frame: the only script that sees the
// message handler and the key. Host events arrive through `__korvexHostEvent` (this world only).
std::string Bridge::Impl::bridge_script() const {
  return R"JS((() => {
  'use strict';
  if (window.top !== window || location.origin !== ORIGIN) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.HANDLER;
  if (!channel) return;
  const KEY = LAUNCH_KEY;
  const post = channel.postMessage.bind(channel);
  const dispatch = EventTarget.prototype.dispatchEvent.bind(window);
  const textOf = (e) => (e !== null && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e);
  const toPage = (type, detail) => dispatch(new CustomEvent(type, { detail }));
  const signed = '{"key":' + JSON.stringify(KEY) + ',';

  window.addEventListener(CALL_EVENT, (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    const space = text.indexOf(' ');
    if (space < 1 || text.charAt(space + 1) !== '{') return;
    e.preventDefault();
    const id = text.slice(0, space);
    post(signed + text.slice(space + 2)).then(
      (reply) => toPage(REPLY_EVENT, id + ' 1' + reply),
      (err) => toPage(REPLY_EVENT, id + ' 0' + textOf(err)));
  });

  Object.defineProperty(window, '__korvexHostEvent', {
    value: (key, event, payload) => {
      if (key !== KEY) return 0;
      toPage(HOST_EVENT, JSON.stringify(String(event)) + '\n' + payload);
      return 1;
    },
  });

  // The page's language (its <html lang>) goes with the ready message and again whenever it changes:
  // the host words its own dialogs and menus in it.
  const lang = () => String(document.documentElement.lang || '');
  const ready = () => {
    post(JSON.stringify({ key: KEY, ready: true, lang: lang() })).catch(() => {});
    new MutationObserver(() => { post(JSON.stringify({ key: KEY, lang: lang() })).catch(() => {}); })
      .observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();

  // The page's first screen is on the window: the host's start sign may go.
  window.addEventListener(FIRST_SCREEN_EVENT, () => {
    post(JSON.stringify({ key: KEY, firstScreenDrawn: true })).catch(() => {});
  }, { once: true });
})();
)JS";
}

// Fills the names and the key into one of the scripts above.
std::string Bridge::Impl::filled(std::string source) const {
  auto replace = [&](std::string_view from, const std::string& to) {
    for (auto pos = source.find(from); pos != std::string::npos; pos = source.find(from, pos + to.size())) {
      source.replace(pos, from.size(), to);
    }
  };
  replace("LAUNCH_KEY", nlohmann::json(key).dump());
  replace("ORIGIN", nlohmann::json(std::string(kAppOrigin)).dump());
  replace("HANDLER", kHandlerName);
  replace("CALL_EVENT", nlohmann::json(kCallEvent).dump());
  replace("REPLY_EVENT", nlohmann::json(kReplyEvent).dump());
  replace("HOST_EVENT", nlohmann::json(kHostEvent).dump());
  replace("FIRST_SCREEN_EVENT", nlohmann::json(kFirstScreenEvent).dump());
  return source;
}

void Bridge::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto refuse = [&](const char* message) { webkit_script_message_reply_return_error_message(reply, message); };

  // Sender checks first: nothing runs for a message that is not from our own page.
  if (view == nullptr || !is_app_page(webkit_web_view_get_uri(view))) {
    refuse("bridge message refused: the page is not the application's");
    return;
  }
  if (!jsc_value_is_string(value)) {
    refuse("bridge message refused: not a JSON text");
    return;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  if (text.size() > kMaxMessageBytes) {
    refuse("bridge message refused: message too large");
    return;
  }
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) {
    refuse("bridge message refused: not a JSON object");
    return;
  }
  auto key_it = message.find("key");
  if (key_it == message.end() || !key_it->is_string() || key_it->get_ref<const std::string&>() != key) {
    refuse("bridge message refused: unknown sender");
    return;
  }

  if (auto lang = message.find("lang"); lang != message.end() && lang->is_string()) {
    page_language = lang->get<std::string>();
    if (message.find("ready") == message.end() && message.find("cmd") == message.end()) {
      JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
      webkit_script_message_reply_return_value(reply, null_value);
      g_object_unref(null_value);
      return;
    }
  }

  if (auto drawn = message.find("firstScreenDrawn"); drawn != message.end() && drawn->is_boolean() && drawn->get<bool>()) {
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
    if (on_first_screen) on_first_screen();
    return;
  }

  if (auto ready = message.find("ready"); ready != message.end() && ready->is_boolean() && ready->get<bool>()) {
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
    page_said_ready();
    return;
  }

  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    refuse("bridge message refused: missing command name");
    return;
  }
  PageCall call;
  call.name = cmd->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_boolean() && bytes->get<bool>()) {
    call.bytes_payload = true;
    call.args = nlohmann::json::object();
  } else if (auto args = message.find("args"); args == message.end() || args->is_null()) {
    call.args = nlohmann::json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    refuse("bridge message refused: arguments must be an object");
    return;
  }

  if (!handler) {
    refuse("bridge is not ready");
    return;
  }
  handler(std::move(call), CommandReply(webkit_sink(reply, jsc_value_get_context(value))));
}

Bridge::Bridge(WebKitUserContentManager* content) : impl_(std::make_unique<Impl>()) {
  impl_->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
  // The handler exists in the bridge's script world only: no page script of any frame sees it.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kScriptWorld.data());
  std::string detailed = std::string("script-message-with-reply-received::") + kHandlerName;
  impl_->message_signal = g_signal_connect(
      content, detailed.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     gpointer data) -> gboolean {
        static_cast<Impl*>(data)->on_message(value, reply);
        return TRUE;
      }),
      impl_.get());

  const std::string allow = std::string(kAppOrigin) + "/*";
  const char* const allow_list[] = {allow.c_str(), nullptr};
  const std::string page = impl_->filled(impl_->page_script());
  const std::string bridge = impl_->filled(impl_->bridge_script());
  WebKitUserScript* scripts[] = {
      webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr),
      webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld.data(),
                                       allow_list, nullptr),
  };
  for (WebKitUserScript* script : scripts) {
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

Bridge::~Bridge() {
  if (impl_->view != nullptr) {
    g_signal_handler_disconnect(impl_->view, impl_->load_signal);
    g_object_remove_weak_pointer(G_OBJECT(impl_->view), reinterpret_cast<gpointer*>(&impl_->view));
  }
  g_signal_handler_disconnect(impl_->content, impl_->message_signal);
  g_object_unref(impl_->content);
}

void Bridge::attach_view(WebKitWebView* view) {
  impl_->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&impl_->view));
  impl_->load_signal = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // A new document has replaced the page: hold events until it says it is ready. (A load
        // that is refused or fails before this point leaves the ready page in place.)
        if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->page_ready = false;
      }),
      impl_.get());
}

void Bridge::set_call_handler(CallHandler handler) { impl_->handler = std::move(handler); }

void Bridge::on_first_screen_drawn(std::function<void()> handler) { impl_->on_first_screen = std::move(handler); }

void Bridge::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  impl_->send_event(event_script(impl_->key, event, dump_json(payload)));
}

void Bridge::emit(std::string_view event, const nlohmann::json& payload) {
  impl_->send_event(event_script(impl_->key, event, dump_json(payload)));
}

const std::string& Bridge::page_language() const { return impl_->page_language; }

const std::string& Bridge::launch_key() const { return impl_->key; }

}  // namespace korvex::host::bridge
