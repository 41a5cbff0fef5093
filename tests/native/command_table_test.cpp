// The command table: argument rules, dispatch of the five commands, unknown and plug-in names.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/bridge/commands.h"
#include "shell/commands.h"
#include "shell_test_support.h"

namespace {

using korvex::host::bridge::CommandArgs;
using korvex::host::bridge::CommandReply;
using korvex::host::bridge::CommandResult;
using korvex::host::bridge::CommandTable;
using korvex::host::bridge::PageCall;
using korvex::shell_testing::pump_main_until;
using nlohmann::json;

// What a reply received.
struct Answer {
  // ok stays empty until the reply callback runs, so the tests poll has_value() to learn that an
  // answer arrived. text holds the error message on a rejection, or the serialized JSON on a
  // resolution, such as "\"running\"" for a string result.
  std::optional<bool> ok;
  std::string text;
};

// The lambda captures the shared_ptr by value, so the Answer stays alive even when the reply fires
// after the caller has moved on, as it does for replies delivered later through the main loop.
CommandReply recording_reply(std::shared_ptr<Answer> answer) {
  return CommandReply([answer](bool ok, std::string text) {
    answer->ok = ok;
    answer->text = std::move(text);
  });
}

// The shell's table with bodies that record what reached them.
struct Harness {
  // Given to register_shell_commands. The tests append tickets here and read them back through
  // take_pending_launcher_handoffs.
  korvex::shell::PendingHandoffTickets pending;
  CommandTable table;
  // body_runs counts every body call of the five commands, so a case that fails in argument
  // decoding expects it to stay at 0. It is atomic because a body can run on a thread other than
  // the test's.
  std::atomic<int> body_runs{0};
  std::mutex mutex;
  // seen is guarded by mutex. Each record call clears it first, so it reflects only the most
  // recent body run.
  std::vector<std::pair<std::string, std::optional<std::string>>> seen;  // key -> value of the last run

  Harness() {
    korvex::shell::RuntimeCommandBodies bodies;
    // record stores optional_text for each key in the order given. Test
    // OptionalArgumentsReachTheBodyAsSentOrAbsent shows a null value arriving as nullopt and an
    // empty string staying a present empty text.
    auto record = [this](const CommandArgs& args, std::initializer_list<const char*> keys) {
      std::lock_guard lock(mutex);
      seen.clear();
      for (const char* key : keys) seen.emplace_back(key, args.optional_text(key));
    };
    bodies.status = [this, record](const CommandArgs& args) -> CommandResult {
      ++body_runs;
      record(args, {"jwt", "enterpriseId", "userKey"});
      // ordered_json keeps insertion order, which KeepsKeyOrderOfOrderedReplies checks when such a
      // value is serialized into the reply text.
      return nlohmann::ordered_json{{"status", "idle"}, {"version", nullptr}, {"last_error", nullptr}};
    };
    bodies.endpoint = [this, record](const CommandArgs& args) -> CommandResult {
      ++body_runs;
      record(args, {"jwt", "enterpriseId", "userKey"});
      return nlohmann::ordered_json(nullptr);
    };
    bodies.stop = [this, record](const CommandArgs& args) -> CommandResult {
      ++body_runs;
      record(args, {"jwt", "enterpriseId", "userKey"});
      return nlohmann::ordered_json(nullptr);
    };
    bodies.confirm = [this, record](const CommandArgs& args) -> CommandResult {
      ++body_runs;
      record(args, {"wsUrl", "jwt", "enterpriseId", "userKey"});
      return nlohmann::ordered_json{{"state", "confirmed"}, {"reason", nullptr}};
    };
    bodies.refresh_jwt = [this, record](const CommandArgs& args) -> CommandResult {
      ++body_runs;
      record(args, {"jwt", "enterpriseId", "userKey"});
      return nlohmann::ordered_json(nullptr);
    };
    bodies.start = [this, record](const CommandArgs& args) -> CommandResult {
      ++body_runs;
      record(args, {"jwt", "coreBaseUrl", "enterpriseId", "userKey"});
      return nlohmann::ordered_json("running");
    };
    // After this the table answers the command names bound to these bodies, plus
    // take_pending_launcher_handoffs, which reads pending.
    korvex::shell::register_shell_commands(table, pending, std::move(bodies));
  }

  // dispatch may answer later through the main loop, so call pumps it until the reply has fired.
  // It then returns a copy of the Answer, and a pump that gives up fails the test here.
  Answer call(PageCall page_call) {
    auto answer = std::make_shared<Answer>();
    table.dispatch(std::move(page_call), recording_reply(answer));
    EXPECT_TRUE(pump_main_until([&] { return answer->ok.has_value(); }));
    return *answer;
  }
};

struct ArgumentCase {
  const char* name;
  const char* command;
  // The JSON text is parsed only when the test runs, so each case stays a plain literal.
  const char* args;  // JSON object text
  // bytes marks a call sent with a bytes payload instead of a JSON object. A command that looks up
  // a key then fails with the "used a bytes payload" error, naming the first key it tried.
  bool bytes;
  // The exact rejection text expected. A case with an error also requires that no body ran.
  const char* error;  // nullptr: the body runs
};

class ArgumentRules : public ::testing::TestWithParam<ArgumentCase> {};

// Keys are decoded in the table's order and the first failure is reported. For
// BothMissingNamesJwt, the call {} on start_openclaw_runtime reports jwt rather than coreBaseUrl
// because jwt comes first.
TEST_P(ArgumentRules, DecodesInTableOrderAndStopsAtTheFirstFailure) {
  const ArgumentCase& c = GetParam();
  Harness h;
  Answer answer = h.call(PageCall{c.command, json::parse(c.args), c.bytes});
  if (c.error == nullptr) {
    EXPECT_TRUE(*answer.ok) << answer.text;
    EXPECT_EQ(h.body_runs, 1);
  } else {
    EXPECT_FALSE(*answer.ok);
    EXPECT_EQ(answer.text, c.error);
    EXPECT_EQ(h.body_runs, 0) << "the body must not run on an argument error";
  }
}

// A missing required key yields "missing required key". A wrong type yields "found X, expected a
// string", or "expected a string or null" for optional keys, where null counts as absent. Unknown
// keys are ignored. Names match case-sensitively, and plug-in names without a router are "not
// found".
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentRules,
    ::testing::Values(
        ArgumentCase{"StartWithoutJwt", "start_openclaw_runtime", R"({"coreBaseUrl":"https://c"})", false,
                     "invalid args `jwt` for command `start_openclaw_runtime`: command start_openclaw_runtime "
                     "missing required key jwt"},
        ArgumentCase{"BothMissingNamesJwt", "start_openclaw_runtime", R"({})", false,
                     "invalid args `jwt` for command `start_openclaw_runtime`: command start_openclaw_runtime "
                     "missing required key jwt"},
        ArgumentCase{"CoreBaseUrlNumber", "start_openclaw_runtime", R"({"jwt":"a.b.c","coreBaseUrl":5})", false,
                     "invalid args `coreBaseUrl` for command `start_openclaw_runtime`: invalid type: found number, "
                     "expected a string"},
        ArgumentCase{"JwtNullIsNotAText", "refresh_openclaw_jwt", R"({"jwt":null})", false,
                     "invalid args `jwt` for command `refresh_openclaw_jwt`: invalid type: found null, expected a "
                     "string"},
        ArgumentCase{"OptionalWrongType", "start_openclaw_runtime",
                     R"({"jwt":"a","coreBaseUrl":"c","enterpriseId":["e"]})", false,
                     "invalid args `enterpriseId` for command `start_openclaw_runtime`: invalid type: found array, "
                     "expected a string or null"},
        ArgumentCase{"OptionalNullIsAbsent", "refresh_openclaw_jwt", R"({"jwt":"a","enterpriseId":null})", false,
                     nullptr},
        ArgumentCase{"RefreshWithoutArguments", "refresh_openclaw_jwt", R"({})", false,
                     "invalid args `jwt` for command `refresh_openclaw_jwt`: command refresh_openclaw_jwt missing "
                     "required key jwt"},
        ArgumentCase{"BytesPayload", "refresh_openclaw_jwt", R"({})", true,
                     "invalid args `jwt` for command `refresh_openclaw_jwt`: command refresh_openclaw_jwt expected "
                     "a value for key jwt but the IPC call used a bytes payload"},
        // The queries take the caller's identity as optional arguments; a bytes payload carries none.
        ArgumentCase{"BytesPayloadToTheStatus", "get_openclaw_status", R"({})", true,
                     "invalid args `jwt` for command `get_openclaw_status`: command get_openclaw_status expected a "
                     "value for key jwt but the IPC call used a bytes payload"},
        ArgumentCase{"StatusWithoutIdentity", "get_openclaw_status", R"({})", false, nullptr},
        ArgumentCase{"EndpointIdentityNotAText", "get_openclaw_endpoint", R"({"jwt":"a","enterpriseId":7})", false,
                     "invalid args `enterpriseId` for command `get_openclaw_endpoint`: invalid type: found number, "
                     "expected a string or null"},
        ArgumentCase{"StopWithoutJwt", "stop_openclaw_runtime", R"({"enterpriseId":"e"})", false,
                     "invalid args `jwt` for command `stop_openclaw_runtime`: command stop_openclaw_runtime missing "
                     "required key jwt"},
        ArgumentCase{"StopWithJwt", "stop_openclaw_runtime", R"({"jwt":"a","enterpriseId":null})", false, nullptr},
        // The gateway confirmation needs the address the page is about to sign in to.
        ArgumentCase{"ConfirmWithoutAddress", "confirm_openclaw_gateway", R"({"jwt":"a"})", false,
                     "invalid args `wsUrl` for command `confirm_openclaw_gateway`: command confirm_openclaw_gateway "
                     "missing required key wsUrl"},
        ArgumentCase{"ConfirmWithAddress", "confirm_openclaw_gateway",
                     R"({"wsUrl":"ws://127.0.0.1:1","jwt":"a","enterpriseId":null})", false, nullptr},
        ArgumentCase{"ExtraKeysIgnored", "get_openclaw_endpoint", R"({"x":1})", false, nullptr},
        ArgumentCase{"WrongCaseName", "Get_openclaw_status", R"({})", false, "Command Get_openclaw_status not found"},
        ArgumentCase{"UnofferedName", "write_session_credential", R"({})", false,
                     "Command write_session_credential not found"},
        ArgumentCase{"PluginWithoutRouter", "plugin:store|get", R"({})", false, "Command plugin:store|get not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// A long unknown name is quoted by its first 200 characters, then "...", then its size in bytes. A
// 3,000,000-character name therefore yields 200 x's followed by "... (3000000 bytes)".
TEST(CommandTable, AnUnknownLongNameIsQuotedByItsStartAndSize) {
  Harness h;
  Answer answer = h.call(PageCall{std::string(3'000'000, 'x'), json::object(), false});
  ASSERT_FALSE(*answer.ok);
  EXPECT_EQ(answer.text, "Command " + std::string(200, 'x') + "... (3000000 bytes) not found");
}

// The reply text is the body's result serialized as JSON, so the string running arrives quoted.
TEST(CommandTable, OptionalArgumentsReachTheBodyAsSentOrAbsent) {
  Harness h;
  Answer answer = h.call(PageCall{"start_openclaw_runtime",
                                  json::parse(R"({"jwt":"t","coreBaseUrl":"c","enterpriseId":null,"userKey":""})"),
                                  false});
  ASSERT_TRUE(*answer.ok);
  EXPECT_EQ(answer.text, "\"running\"");
  // The body wrote seen under this mutex, possibly on another thread, so it is read under the same
  // lock.
  std::lock_guard lock(h.mutex);
  std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"jwt", "t"}, {"coreBaseUrl", "c"}, {"enterpriseId", std::nullopt}, {"userKey", ""}};
  EXPECT_EQ(h.seen, expected);
}

// This command answers within dispatch itself, unlike the body commands, so no pump is needed
// before checking. Duplicates are kept in arrival order: b, a, b. A second call yields [] because
// the first one emptied the queue.
TEST(CommandTable, TakePendingHandoffsAnswersInsideDispatchInArrivalOrderAndEmpties) {
  Harness h;
  h.pending.append("b");
  h.pending.append("a");
  h.pending.append("b");
  auto answer = std::make_shared<Answer>();
  h.table.dispatch(PageCall{"take_pending_launcher_handoffs", json::object(), false}, recording_reply(answer));
  ASSERT_TRUE(answer->ok.has_value()) << "a synchronous command answers before dispatch returns";
  EXPECT_EQ(answer->text, R"(["b","a","b"])");
  EXPECT_EQ(h.call(PageCall{"take_pending_launcher_handoffs", json::object(), false}).text, "[]");
}

// This command reads no arguments, so a bytes payload passes where the argument-reading commands
// reject it.
TEST(CommandTable, ACommandWithoutArgumentsTakesABytesPayload) {
  Harness h;
  h.pending.append("t");
  EXPECT_EQ(h.call(PageCall{"take_pending_launcher_handoffs", json::object(), true}).text, R"(["t"])");
}

// The status body blocks until release is set, yet both dispatches return and a second call is
// accepted while the first is still blocked. This shows that each asynchronous call runs apart
// from the dispatcher and from the other call.
TEST(CommandTable, AsynchronousCommandsNeverHoldUpTheDispatcher) {
  korvex::shell::PendingHandoffTickets pending;
  CommandTable table;
  std::mutex mutex;
  std::condition_variable wake;
  bool release = false;
  korvex::shell::RuntimeCommandBodies bodies;
  bodies.status = [&](const CommandArgs&) -> CommandResult {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return release; });
    return nlohmann::ordered_json("done");
  };
  // endpoint shares the blocking body; the other four answer null at once, so every body slot is
  // filled before registration.
  bodies.endpoint = bodies.status;
  bodies.refresh_jwt = [](const CommandArgs&) -> CommandResult { return nlohmann::ordered_json(nullptr); };
  bodies.start = bodies.refresh_jwt;
  bodies.stop = bodies.refresh_jwt;
  bodies.confirm = bodies.refresh_jwt;
  korvex::shell::register_shell_commands(table, pending, bodies);

  auto first = std::make_shared<Answer>();
  auto second = std::make_shared<Answer>();
  table.dispatch(PageCall{"get_openclaw_status", json::object(), false}, recording_reply(first));
  table.dispatch(PageCall{"get_openclaw_status", json::object(), false}, recording_reply(second));
  // Both calls were handed off while their bodies are still blocked.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(first->ok.has_value());
  EXPECT_FALSE(second->ok.has_value());
  // calls_in_flight counts dispatched asynchronous calls that have not finished; here both are
  // blocked inside their bodies.
  EXPECT_EQ(table.calls_in_flight(), 2);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  wake.notify_all();
  // Opening the gate under the mutex and then notifying keeps a body from missing the change
  // between its check and its wait.
  ASSERT_TRUE(pump_main_until([&] { return first->ok && second->ok; }));
  EXPECT_EQ(first->text, "\"done\"");
  EXPECT_EQ(second->text, "\"done\"");
  // The count may reach zero only after further main-loop iterations, so it is pumped for
  // separately from the replies.
  EXPECT_TRUE(pump_main_until([&] { return table.calls_in_flight() == 0; }));
}

TEST(CommandTable, AfterShutDownAsynchronousCallsAreRefusedAndTheirRepliesReject) {
  Harness h;
  // With no asynchronous call running, shut_down succeeds at once even with a zero limit.
  // Afterwards an asynchronous call is refused without running its body, and its dropped reply
  // rejects with the generic text, while synchronous commands still answer.
  ASSERT_TRUE(h.table.shut_down(std::chrono::milliseconds(0)));
  auto answer = std::make_shared<Answer>();
  h.table.dispatch(PageCall{"get_openclaw_status", json::object(), false}, recording_reply(answer));
  ASSERT_TRUE(pump_main_until([&] { return answer->ok.has_value(); }));
  EXPECT_FALSE(*answer->ok);
  EXPECT_EQ(answer->text, "command ended without a reply");
  EXPECT_EQ(h.body_runs.load(), 0);
  EXPECT_EQ(h.call(PageCall{"take_pending_launcher_handoffs", json::object(), false}).text, "[]")
      << "synchronous commands still answer";
}

// The name "plugin:store|get" is split into plugin "store" and command "get". The handler gets the
// arguments as sent and answers through the reply it was handed.
TEST(CommandTable, PluginCallsGoToTheRouterWithTheirArguments) {
  Harness h;
  std::string plugin, command;
  json seen_args;
  h.table.set_plugin_handler([&](std::string_view p, std::string_view c, const json& args, CommandReply reply) {
    plugin = p;
    command = c;
    seen_args = args;
    reply.resolve(json{{"ok", true}});
  });
  Answer answer = h.call(PageCall{"plugin:store|get", json{{"key", "k"}}, false});
  EXPECT_EQ(plugin, "store");
  EXPECT_EQ(command, "get");
  EXPECT_EQ(seen_args, (json{{"key", "k"}}));
  EXPECT_EQ(answer.text, R"({"ok":true})");
}

// Arrays (or objects) nested `depth` levels deep, parsed from text: building them value by value
// would copy the whole tree at every level.
json nested(std::size_t depth, bool objects = false) {
  std::string text;
  // For depth 3 this builds "[[[1]]]", or with objects "{\"a\":{\"a\":{\"a\":1}}}", which gives
  // one nesting level per repetition.
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return json::parse(text);
}

// The limit is 128 levels: depth 128 goes through, and 129 or more is refused before routing or
// any body. The refusal names the offending key, even one the command never reads such as extra.
// For plug-ins it names the part after the pipe, so "set" and "emit" appear.
TEST(CommandTable, RefusesDeeplyNestedArgumentsBeforeAnyCommandRuns) {
  struct Row {
    const char* name;
    const char* key;
    std::size_t depth;
    bool objects;
    const char* refusal;  // null: the call goes through
  };
  // (Copying such a value recurses too: each row builds its own and moves it in.)
  const Row rows[] = {
      {"plugin:store|set", "value", 100000, false,
       "invalid args `value` for command `set`: nested deeper than 128 levels"},
      {"plugin:event|emit", "payload", 129, true,
       "invalid args `payload` for command `emit`: nested deeper than 128 levels"},
      {"start_openclaw_runtime", "extra", 5000, false,
       "invalid args `extra` for command `start_openclaw_runtime`: nested deeper than 128 levels"},
      {"plugin:store|set", "value", 128, false, nullptr},
      {"plugin:event|emit", "payload", 128, true, nullptr},
  };
  for (const Row& r : rows) {
    // A fresh harness per row, so routed and body_runs reflect only that row's call.
    Harness h;
    int routed = 0;
    h.table.set_plugin_handler([&](std::string_view, std::string_view, const json&, CommandReply reply) {
      ++routed;
      reply.resolve(json(nullptr));
    });
    // jwt and coreBaseUrl are present so that start_openclaw_runtime's required keys pass, leaving
    // the nested value as the only possible cause of a refusal.
    json args{{"rid", 1}, {"key", "k"}, {"event", "e"}, {"jwt", "t"}, {"coreBaseUrl", "u"}};
    args[r.key] = nested(r.depth, r.objects);
    Answer answer = h.call(PageCall{r.name, std::move(args), false});
    if (r.refusal) {
      EXPECT_EQ(answer.ok, false) << r.name;
      EXPECT_EQ(answer.text, r.refusal) << r.name;
      EXPECT_EQ(routed, 0) << r.name;
      EXPECT_EQ(h.body_runs.load(), 0) << r.name;
    } else {
      EXPECT_EQ(answer.ok, true) << r.name << ": " << answer.text;
      EXPECT_EQ(routed, 1) << r.name;
    }
  }
}

// Only the first of reject or resolve counts; the later resolve is ignored, so the callback runs
// once, with "first". A reply destroyed without an answer rejects instead of staying silent.
TEST(CommandReply, OnlyTheFirstAnswerCountsAndADroppedReplyRejects) {
  auto answer = std::make_shared<Answer>();
  int answers = 0;
  {
    CommandReply reply([&, answer](bool ok, std::string text) {
      ++answers;
      answer->ok = ok;
      answer->text = std::move(text);
    });
    reply.reject("first");
    reply.resolve(json(1));
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answer->text, "first");

  auto dropped = std::make_shared<Answer>();
  { CommandReply reply = recording_reply(dropped); }
  // The dropped reply's rejection is waited for on the main loop rather than checked at once.
  ASSERT_TRUE(pump_main_until([&] { return dropped->ok.has_value(); }));
  EXPECT_FALSE(*dropped->ok);
  EXPECT_EQ(dropped->text, "command ended without a reply");
}

// Resolving with ordered_json serializes keys in insertion order (status, version, last_error)
// rather than sorted order.
TEST(CommandReply, KeepsKeyOrderOfOrderedReplies) {
  auto answer = std::make_shared<Answer>();
  recording_reply(answer).resolve(nlohmann::ordered_json{{"status", "idle"}, {"version", nullptr}, {"last_error", nullptr}});
  EXPECT_EQ(answer->text, R"({"status":"idle","version":null,"last_error":null})");
}

}  // namespace
