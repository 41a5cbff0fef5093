// Decoding platform replies into records: accepted forms, defaults, and the exact failure
// texts with their positions.
#include "velmor/base/json_record.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "velmor/provision/record_fields.h"
#include "velmor/provision/records.h"

namespace {

// A record with the integer kinds the session file uses.
struct Stamped {
  // Decoded as u32. 4294967295 fits, while 4294967296 and -1 both fail with "invalid value ...
  // expected u32", and the column lands on the number's last digit.
  std::uint32_t version = 0;
  // Accepts the whole i64 range, down to -9223372036854775808. One past the top fails as an
  // "invalid value". One below the bottom is read as a floating-point number and fails as "invalid
  // type" instead, as does any literal with a fraction or exponent, such as 1.7e9.
  std::int64_t expires_at = 0;
  // Defaulted: an absent key leaves the vector empty, but an explicit null is rejected with
  // "expected a sequence".
  std::vector<std::string> scopes;
  // Optional: null is accepted, yet it still counts as present, so a second "note" key after a
  // null one is reported as a duplicate.
  std::optional<std::string> note;
};

}  // namespace

// Registers Stamped with the generic record decoder so that decode_json_record<Stamped> works. The
// name is the word shown after "struct" in errors, and the number of entries in fields is the
// element count the array-form error names, 4 here.
template <>
struct velmor::json_record::Description<Stamped> {
  static constexpr std::string_view name = "Stamped";
  // Each entry ties a member to its key as written in the body, e.g. expiresAt fills expires_at.
  // FieldKind decides what absence or null means, as the stamped rows of the table check.
  static constexpr std::array fields{
      field<&Stamped::version>("version", FieldKind::required),
      field<&Stamped::expires_at>("expiresAt", FieldKind::required),
      field<&Stamped::scopes>("scopes", FieldKind::defaulted),
      field<&Stamped::note>("note", FieldKind::optional),
  };
};

namespace velmor {
namespace {

// Decodes `body` with the named decoder; "" on success, else the failure text.
std::string failure_of(const std::string& kind, std::string_view body) {
  // Collapses any decoder result to one string so every row compares a single value: empty on
  // success, otherwise the error's text, which ends in " at line L column C".
  auto text = [](const auto& result) { return result ? std::string() : result.error().text(); };
  // The agents, manifest, remote, marker and channels kinds go through the whole-reply decoders;
  // the other kinds decode one record type directly.
  if (kind == "agents") return text(decode_me_agents_response(body));
  if (kind == "agent") return text(decode_json_record<MeAgent>(body));
  if (kind == "workspace") return text(decode_json_record<AgentWorkspace>(body));
  if (kind == "private") return text(decode_json_record<PrivateSkillRef>(body));
  if (kind == "manifest") return text(decode_skill_manifest(body));
  if (kind == "entry") return text(decode_json_record<SkillManifestEntry>(body));
  if (kind == "remote") return text(decode_remote_manifest(body));
  if (kind == "marker") return text(decode_install_marker(body));
  if (kind == "channel") return text(decode_json_record<MeChannel>(body));
  if (kind == "channels") return text(decode_me_channels_response(body));
  if (kind == "stamped") return text(decode_json_record<Stamped>(body));
  // An unknown kind records a non-fatal failure and returns "?", which matches no expected text,
  // so the row also fails its comparison.
  ADD_FAILURE() << "unknown decoder " << kind;
  return "?";
}

// One row of the table: kind picks the decoder in failure_of, body is the raw input, and expected
// is the complete error text including its position.
struct FailureCase {
  const char* kind;
  std::string body;
  std::string expected;  // "" means the body decodes
};

// Parameterized over FailureCase so that each row of the table runs and reports as its own test.
class DecodeOutcome : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DecodeOutcome, GivesExactTextAndPosition) {
  const auto& c = GetParam();
  // Kind and body are streamed on a mismatch so a failing row can be found in the long table.
  EXPECT_EQ(failure_of(c.kind, c.body), c.expected) << c.kind << " " << c.body;
}

// An agent object holding its three required keys but no closing brace; rows append one more field
// plus "}". It is 35 characters long, so in kAgentHead + ,"grantedVia":null} the null spans
// columns 50 to 53, and the error names 53.
const std::string kAgentHead = R"({"id":"a","name":"b","workspace":{})";

INSTANTIATE_TEST_SUITE_P(
    Records, DecodeOutcome,
    ::testing::Values(
        // Required, duplicate and undeclared keys.
        FailureCase{"agent", R"({"id":"a","name":"b"})", "missing field `workspace` at line 1 column 21"},
        FailureCase{"agent", R"({})", "missing field `id` at line 1 column 2"},
        FailureCase{"agent", R"({"name":"b","color":null})", "missing field `id` at line 1 column 25"},
        FailureCase{"agent", R"({"id":"a","id":"b","name":"c","workspace":{}})",
                    "duplicate field `id` at line 1 column 14"},
        FailureCase{"agent", R"({"config":null,"config":1})", "duplicate field `config` at line 1 column 23"},
        FailureCase{"agent", R"({"id":"a","x":{"y":[[null],[]],"z":{}},"name":"b","x":1,"workspace":{}})", ""},
        FailureCase{"agent", R"({"ID":"a","name":"b","workspace":{}})", "missing field `id` at line 1 column 36"},
        FailureCase{"agent", R"({"\u0069d":"a","name":"b","workspace":{}})", ""},
        // Types of fields.
        FailureCase{"agent", kAgentHead + R"(,"grantedVia":null})",
                    "invalid type: null, expected a string at line 1 column 53"},
        FailureCase{"agent", kAgentHead + R"(,"privateSkills":null})",
                    "invalid type: null, expected a sequence at line 1 column 56"},
        FailureCase{"agent", R"({"id":"a","name":"b","workspace":null})",
                    "invalid type: null, expected struct AgentWorkspace at line 1 column 37"},
        FailureCase{"agent", R"({"id":7})", "invalid type: integer `7`, expected a string at line 1 column 7"},
        FailureCase{"agent", R"({"id":true})", "invalid type: boolean `true`, expected a string at line 1 column 10"},
        FailureCase{"agent", R"({"id":{"a":1}})", "invalid type: map, expected a string at line 1 column 6"},
        FailureCase{"agent", R"({"id":[1]})", "invalid type: sequence, expected a string at line 1 column 6"},
        FailureCase{"agent", "{\n  \"id\": 1.5\n}", "invalid type: floating point `1.5`, expected a string at line 2 column 11"},
        FailureCase{"private", R"("x\"y\\z")", "invalid type: string \"x\\\"y\\\\z\", expected struct PrivateSkillRef at line 1 column 9"},
        FailureCase{"agent", R"({"id":"a","name":"b","workspace":[]})",
                    "invalid length 0, expected struct AgentWorkspace with 7 elements at line 1 column 35"},
        // Array forms.
        FailureCase{"agent", R"([])", "invalid length 0, expected struct MeAgent with 11 elements at line 1 column 2"},
        FailureCase{"agent", R"(["a"])", "invalid length 1, expected struct MeAgent with 11 elements at line 1 column 5"},
        FailureCase{"agent", R"(["a","b",null])", "invalid length 6, expected struct MeAgent with 11 elements at line 1 column 14"},
        FailureCase{"agent", R"(["a","b",null,null,null,null,{}])", ""},
        FailureCase{"agent", R"(["a","b",null,null,null,null,{},null,null,"x",[],1])",
                    "trailing characters at line 1 column 50"},
        FailureCase{"agent", R"(["a","b",null,null,null,null,{},null,null,"x",[],])", "trailing comma at line 1 column 50"},
        FailureCase{"remote", R"(["p","v","u",null])", "invalid length 4, expected struct RemoteManifest with 6 elements at line 1 column 18"},
        FailureCase{"remote", R"(["p","v","u",null,null,"zip"])", ""},
        FailureCase{"remote", R"(["p","v","u","s","z"])", "invalid type: string \"z\", expected u64 at line 1 column 20"},
        FailureCase{"entry", R"(["s","d",null,"u","store"])", ""},
        FailureCase{"entry", R"(["s","d"])", "invalid length 3, expected struct SkillManifestEntry with 6 elements at line 1 column 9"},
        FailureCase{"entry", R"(["s"])", "invalid length 1, expected struct SkillManifestEntry with 6 elements at line 1 column 5"},
        FailureCase{"entry", R"(["s","d",1,"u"])", "invalid length 4, expected struct SkillManifestEntry with 6 elements at line 1 column 15"},
        FailureCase{"private", R"(["a"])", "invalid length 2, expected struct PrivateSkillRef with 3 elements at line 1 column 5"},
        FailureCase{"private", R"(["a",null,"u"])", ""},
        FailureCase{"workspace", R"([null,null,null])", "invalid length 3, expected struct AgentWorkspace with 7 elements at line 1 column 16"},
        FailureCase{"agents", R"([])", ""},
        FailureCase{"agents", R"(["a1"])", ""},
        FailureCase{"agents", R"(["a1",[],3])", "trailing characters at line 1 column 10"},
        // Unsigned 64-bit sizes.
        FailureCase{"entry", R"({"slug":"s","sha256":"d","archiveUrl":"u","origin":"o","sizeBytes":18446744073709551615})", ""},
        FailureCase{"entry", R"({"sizeBytes":18446744073709551616})",
                    "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 33"},
        FailureCase{"entry", R"({"sizeBytes":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
        FailureCase{"entry", R"({"sizeBytes":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 16"},
        FailureCase{"entry", R"({"sizeBytes":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 16"},
        FailureCase{"entry", R"({"sizeBytes":-0})", "invalid type: floating point `-0.0`, expected u64 at line 1 column 15"},
        FailureCase{"entry", R"({"sizeBytes":"12"})", "invalid type: string \"12\", expected u64 at line 1 column 17"},
        FailureCase{"entry", R"({"sizeBytes":1e400})", "number out of range at line 1 column 18"},
        // Lists.
        FailureCase{"manifest", R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
        FailureCase{"manifest", R"(  [] )", ""},
        // Whole-body rules.
        FailureCase{"agents", "", "EOF while parsing a value at line 1 column 0"},
        FailureCase{"agents", "  \n ", "EOF while parsing a value at line 2 column 1"},
        FailureCase{"agents", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        FailureCase{"agents", "{} x", "trailing characters at line 1 column 4"},
        FailureCase{"agents", "{}\n\n  \r\n\t", ""},
        FailureCase{"agents", "{}{}", "trailing characters at line 1 column 3"},
        // Syntax.
        FailureCase{"agents", "[", "EOF while parsing a list at line 1 column 1"},
        FailureCase{"agents", R"(["a1")", "EOF while parsing a list at line 1 column 5"},
        FailureCase{"agents", R"(["a1",)", "EOF while parsing a value at line 1 column 6"},
        FailureCase{"manifest", "[[\"s\",\"d\",null,\"u\",\"o\"],\n ", "EOF while parsing a value at line 2 column 1"},
        FailureCase{"agents", R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
        FailureCase{"agents", "{", "EOF while parsing an object at line 1 column 1"},
        FailureCase{"agents", R"({"default")", "EOF while parsing an object at line 1 column 10"},
        FailureCase{"agents", R"({"default" "a"})", "expected `:` at line 1 column 12"},
        FailureCase{"agents", R"({"default":"a" "agents":[]})", "expected `,` or `}` at line 1 column 16"},
        FailureCase{"agents", R"({"default":"a",})", "trailing comma at line 1 column 16"},
        FailureCase{"agents", R"({,})", "key must be a string at line 1 column 2"},
        FailureCase{"agents", R"({"default":"a)", "EOF while parsing a string at line 1 column 13"},
        FailureCase{"agents", R"({"default":nul})", "expected ident at line 1 column 15"},
        FailureCase{"agents", R"({"default":nu)", "EOF while parsing a value at line 1 column 13"},
        FailureCase{"agents", R"({"default":"\x"})", "invalid escape at line 1 column 14"},
        FailureCase{"agents", R"({"default":"\u12G4"})", "invalid escape at line 1 column 18"},
        FailureCase{"agents", "{\"default\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
        FailureCase{"agents", "{\"default\":\"\xFF\"}", "invalid unicode code point at line 1 column 14"},
        FailureCase{"agents", "{\"other\":\"\xFF\",\"x\":\"\\udc00\"}", ""},
        FailureCase{"agents", "{\"\xC0\xAF\":1}", "invalid unicode code point at line 1 column 5"},
        FailureCase{"agents", R"({"default":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 18"},
        FailureCase{"agents", R"({"default":"\ud800x"})", "unexpected end of hex escape at line 1 column 19"},
        FailureCase{"agents", R"({"default":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 24"},
        FailureCase{"agents", R"({"default":"\ud83d\ude00"})", ""},
        FailureCase{"agents", R"({"agents":[,]})", "expected value at line 1 column 12"},
        FailureCase{"agents", R"({"agents":[{"id":"a","name":"b","workspace":{}},]})", "trailing comma at line 1 column 49"},
        FailureCase{"agents", R"({"agents":[{"id":"a","name":"b","workspace":{}} 1]})", "expected `,` or `]` at line 1 column 49"},
        FailureCase{"agents", kAgentHead.substr(0, 0) + R"({"x":-})", "invalid number at line 1 column 7"},
        FailureCase{"agents", R"({"x":01})", "invalid number at line 1 column 7"},
        FailureCase{"agents", R"({"x":1.})", "invalid number at line 1 column 8"},
        FailureCase{"agents", R"({"x":1e+})", "invalid number at line 1 column 9"},
        FailureCase{"agents", R"({"x":1e400,"y":[1,{"z":null}]})", ""},
        FailureCase{"agents", R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        FailureCase{"agents", R"({"x":@})", "expected value at line 1 column 6"},
        // Channels and the install marker.
        FailureCase{"channel", R"(["1","wecom","corp"])", "invalid length 3, expected struct MeChannel with 12 elements at line 1 column 20"},
        FailureCase{"channel", R"(["1","wecom","corp","s"])", ""},
        FailureCase{"channel", R"({"id":"1","platform":"w","accountId":"c","appSecret":"s","isDefault":null})",
                    "invalid type: null, expected a boolean at line 1 column 73"},
        FailureCase{"channel", R"({"id":"1","platform":"w","accountId":"c","appSecret":"s","isDefault":"yes"})",
                    "invalid type: string \"yes\", expected a boolean at line 1 column 74"},
        FailureCase{"channel", R"({"id":"1","platform":"w","accountId":"c","appSecret":"s","connectionMode":null})",
                    "invalid type: null, expected a string at line 1 column 78"},
        FailureCase{"channel", R"({"id":"1","platform":"w","accountId":"c","appSecret":"s","accessPolicy":null})",
                    "invalid type: null, expected a string at line 1 column 76"},
        FailureCase{"channel", R"({"id":"1","platform":"w","accountId":"c","appSecret":"s","allowList":null})",
                    "invalid type: null, expected a sequence at line 1 column 73"},
        FailureCase{"channel", R"({"id":"1","platform":"w","accountId":"c","appSecret":"s","allowList":[1]})",
                    "invalid type: integer `1`, expected a string at line 1 column 71"},
        FailureCase{"channels", R"({"channels":null})", "invalid type: null, expected a sequence at line 1 column 16"},
        FailureCase{"channels", R"({"channels":[{"id":"1","platform":"w","accountId":"c"}]})",
                    "missing field `appSecret` at line 1 column 54"},
        FailureCase{"marker", "{\n  \"slug\": \"a\",\n  \"sha256\": \"d\",\n  \"extra\": [1],\n  \"origin\": \"store\"\n}", ""},
        FailureCase{"marker", "{\n  \"slug\": \"a\",\n  \"sha256\": \"d\"\n}", "missing field `origin` at line 4 column 1"},
        FailureCase{"marker", R"(["a","d","store"])", ""},
        // Integer kinds beyond the unsigned 64-bit one.
        FailureCase{"stamped", R"({"version":4294967295,"expiresAt":-9223372036854775808})", ""},
        FailureCase{"stamped", R"({"version":4294967296,"expiresAt":0})",
                    "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        FailureCase{"stamped", R"({"version":-1,"expiresAt":0})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":9223372036854775808})",
                    "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 44"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":-9223372036854775809})",
                    "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 45"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":1.7e9})",
                    "invalid type: floating point `1700000000.0`, expected i64 at line 1 column 30"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":0.000015})",
                    "invalid type: floating point `0.000015`, expected i64 at line 1 column 33"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":1e-7})",
                    "invalid type: floating point `1e-7`, expected i64 at line 1 column 29"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":0.0015})",
                    "invalid type: floating point `0.0015`, expected i64 at line 1 column 31"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":1e16})",
                    "invalid type: floating point `1e16`, expected i64 at line 1 column 29"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":"1"})", "invalid type: string \"1\", expected i64 at line 1 column 28"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":0,"scopes":null})",
                    "invalid type: null, expected a sequence at line 1 column 40"},
        FailureCase{"stamped", R"({"version":1,"expiresAt":0,"note":null,"note":"x"})",
                    "duplicate field `note` at line 1 column 45"},
        FailureCase{"stamped", R"([1,2])", "invalid length 3, expected struct Stamped with 4 elements at line 1 column 5"}));

// The body holds only the required keys. Comparing with a default-constructed MeAgent given just
// id and name checks that every other member decodes to its default. The later checks spell out
// the defaults that matter: config is JSON null, granted_via is "unknown", and workspace equals an
// empty AgentWorkspace, since {} sets none of its fields.
TEST(DecodeAgent, MinimalAgentTakesEveryDefault) {
  auto agent = decode_json_record<MeAgent>(R"({"id":"a","name":"b","workspace":{}})");
  ASSERT_TRUE(agent) << agent.error().text();
  MeAgent expected;
  expected.id = "a";
  expected.name = "b";
  EXPECT_EQ(*agent, expected);
  EXPECT_TRUE(agent->config.is_null());
  EXPECT_EQ(agent->granted_via, "unknown");
  EXPECT_EQ(agent->workspace, AgentWorkspace{});
}

// The object lists its keys out of order and repeats "b" inside config. The array gives the same
// values by position, id through privateSkills in 11 slots, and nested records may themselves take
// either form.
TEST(DecodeAgent, FullObjectAndArrayFormsGiveTheSameRecord) {
  const std::string object = R"({
    "privateSkills": [{"slug": "s1", "archiveUrl": "/a.zip"}, ["s2", "ABC", "https://x/b.zip"]],
    "id": "a1", "name": "Ada", "description": "", "emoji": "🙂", "color": null, "vibe": "calm",
    "workspace": {"soulMd": "soul", "toolsMd": null, "heartbeatMd": "hb"},
    "config": {"b": 1, "a": 2, "b": 3}, "source": "s", "grantedVia": "role"})";
  // Workspace is a 7-slot array with soulMd first and heartbeatMd last. Config is written already
  // deduplicated, so equality shows the object's repeated "b" kept its last value, 3.
  const std::string array = R"(["a1", "Ada", "", "🙂", null, "calm",
    ["soul", null, null, null, null, null, "hb"], {"a": 2, "b": 3}, "s", "role",
    [{"slug": "s1", "archiveUrl": "/a.zip"}, ["s2", "ABC", "https://x/b.zip"]]])";
  auto from_object = decode_json_record<MeAgent>(object);
  auto from_array = decode_json_record<MeAgent>(array);
  ASSERT_TRUE(from_object) << from_object.error().text();
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(*from_object, *from_array);
  // An empty string stays a present value rather than becoming nullopt, while a null color and a
  // null toolsMd do become empty optionals.
  EXPECT_EQ(from_object->description, std::optional<std::string>(""));
  EXPECT_EQ(from_object->emoji, std::optional<std::string>("🙂"));
  EXPECT_FALSE(from_object->color);
  EXPECT_EQ(from_object->workspace.soul_md, std::optional<std::string>("soul"));
  EXPECT_FALSE(from_object->workspace.tools_md);
  // The dump shows keys in sorted order and the later "b" winning over the earlier one.
  EXPECT_EQ(from_object->config.dump(), R"({"a":2,"b":3})");
  ASSERT_EQ(from_object->private_skills.size(), 2u);
  // The first private skill, an object without sha256, leaves it empty; the second, an array,
  // fills it from slot 1.
  EXPECT_FALSE(from_object->private_skills[0].sha256);
  EXPECT_EQ(from_object->private_skills[1].sha256, std::optional<std::string>("ABC"));
}

// Config is kept as a generic JSON value. Each case pairs an input with its expected dump:
// nesting, a negative, the largest u64 kept exact, a fraction, and a string whose escapes are
// decoded, with the newline escaped again on output.
TEST(DecodeAgent, ConfigHoldsAnyJsonValue) {
  struct Case {
    std::string config;
    std::string dumped;
  } cases[] = {
      {"null", "null"},
      {"[1,\"x\",{\"k\":[true,false,null]}]", "[1,\"x\",{\"k\":[true,false,null]}]"},
      {"-12", "-12"},
      {"18446744073709551615", "18446744073709551615"},
      {"2.5", "2.5"},
      {"\"\\u00e9\\n\"", "\"é\\n\""},
  };
  for (const auto& c : cases) {
    // Splices the value into an otherwise minimal agent, so only config can make decoding fail.
    auto agent = decode_json_record<MeAgent>(R"({"id":"a","name":"b","workspace":{},"config":)" + c.config + "}");
    ASSERT_TRUE(agent) << c.config << ": " << agent.error().text();
    EXPECT_EQ(agent->config.dump(), c.dumped);
  }
}

TEST(DecodeAgent, NumbersIgnoreTheProgramsLocale) {
  // A desktop program may switch to the user's locale, where the decimal mark is a comma.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns a pointer that its next call may overwrite, so the name is copied before
  // switching.
  const std::string saved = previous ? previous : "C";
  // The process id keeps parallel runs from sharing one scratch folder.
  const std::string dir = ::testing::TempDir() + "locales-" + std::to_string(::getpid());
  // Uses an installed German locale first, since its decimal mark is a comma.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Not installed: compile it into a scratch folder from the system's locale sources.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    // localedef builds the locale into dir. LOCPATH is set only when both commands succeed, and it
    // makes the next setlocale search there.
    if (std::system(("mkdir -p '" + dir + "'").c_str()) == 0 && std::system(command.c_str()) == 0)
      setenv("LOCPATH", dir.c_str(), 1);
    // The test is skipped rather than failed when neither route yields the locale.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no locale with a decimal comma available";
  }
  // Confirms the comma so that a pass really shows the decoder ignores the locale.
  ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
  auto agent = decode_json_record<MeAgent>(R"({"id":"a","name":"b","workspace":{},"config":2.5})");
  auto entry = decode_json_record<SkillManifestEntry>(R"({"sizeBytes":2.5})");
  // Locale and folder are restored before any ASSERT below, since a failing ASSERT returns from
  // the test and would leave the comma locale in place for later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(agent);
  // 2.5 must come back whole, not cut off at the period.
  EXPECT_EQ(agent->config.get<double>(), 2.5);
  ASSERT_FALSE(entry);
  // message is the text without the position suffix that text() adds, and the number is still
  // printed with a period.
  EXPECT_EQ(entry.error().message, "invalid type: floating point `2.5`, expected u64");
}

// Every open bracket or brace counts toward the limit: 127 open levels decode, and the 128th
// opening fails.
TEST(DecodeAgents, NestingLimitCountsEveryOpenLevel) {
  // The reply, the agents list and the agent take three levels; 124 remain for config.
  const std::string head = R"({"agents":[{"id":"a","name":"b","workspace":{},"config":)";
  // Builds a reply whose config is depth nested empty arrays, on top of the three outer levels.
  auto reply_with_depth = [&](int depth) {
    return head + std::string(depth, '[') + std::string(depth, ']') + "}]}";
  };
  // 3 + 124 = 127 open levels, one under the limit.
  EXPECT_TRUE(decode_me_agents_response(reply_with_depth(124)));
  auto too_deep = decode_me_agents_response(reply_with_depth(125));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
  // head ends just before config's first bracket, which sits at column head.size() + 1. So the
  // 125th bracket, level 3 + 125 = 128, sits at head.size() + 125.
  EXPECT_EQ(too_deep.error().column, head.size() + 125u);  // the opening bracket of level 128
  // Undeclared values count as well.
  auto dropped = decode_me_agents_response("{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}");
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().message, "recursion limit exceeded");
  EXPECT_TRUE(decode_me_agents_response("{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}"));
}

// The second agent lacks name, and no partial list comes back: the whole reply fails.
TEST(DecodeAgents, OneBadAgentFailsTheWholeReply) {
  const std::string body =
      R"({"default":"a1","agents":[{"id":"a1","name":"A","workspace":{}},{"id":"a2","workspace":{}}]})";
  auto reply = decode_me_agents_response(body);
  ASSERT_FALSE(reply);
  // rfind finds the brace closing the second agent, the last one followed by "]". Adding 1 turns
  // its 0-based index into the 1-based column the error names.
  const std::string at = " at line 1 column " + std::to_string(body.rfind("}]") + 1);
  EXPECT_EQ(reply.error().text(), "missing field `name`" + at);
  // body_decode_error keeps the same text and prefixes it with "error decoding response body: ".
  EXPECT_EQ(body_decode_error(reply.error()).joined(), "error decoding response body: missing field `name`" + at);
}

// The second entry's null sizeBytes is accepted, so the first failure is the third entry's missing
// origin, reported at that entry's closing brace, the last '}' in the body.
TEST(DecodeManifest, EntryFailureNamesThatEntrysClosingBrace) {
  const std::string body =
      R"([{"slug":"a","sha256":"1","archiveUrl":"u","origin":"store"},)"
      R"({"slug":"b","sha256":"2","archiveUrl":"u","origin":"x","sizeBytes":null},)"
      R"({"slug":"c","sha256":"3","archiveUrl":"u"}])";
  auto manifest = decode_skill_manifest(body);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message, "missing field `origin`");
  EXPECT_EQ(manifest.error().column, body.rfind('}') + 1);

  // Cutting at the last ",{" and closing the list keeps the first two entries, which decode; the
  // null sizeBytes becomes an empty optional.
  auto good = decode_skill_manifest(body.substr(0, body.rfind(",{")) + "]");
  ASSERT_TRUE(good) << good.error().text();
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[1].origin, "x");
  EXPECT_FALSE((*good)[1].size_bytes);
}

// sha256 is absent and stays empty, with no default filled in. sizeBytes 0 is kept as a present
// zero, distinct from absent.
TEST(DecodeRemoteManifest, OptionalFieldsWithoutDefault) {
  auto manifest = decode_remote_manifest(R"({"platform":"linux-x64","version":"2026.10.1",)"
                                         R"("downloadUrl":"https://h/a.tar.gz","archiveType":"tar.gz","sizeBytes":0})");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_FALSE(manifest->sha256);
  EXPECT_EQ(manifest->size_bytes, std::optional<std::uint64_t>(0));
}

// The first channel uses the array form with only its four leading slots, so the rest take
// defaults; the second is an object that sets them explicitly.
TEST(DecodeChannels, DefaultsAndArrayTail) {
  auto reply = decode_me_channels_response(
      R"({"channels":[["1","wecom","corp","secret"],)"
      R"({"id":"2","platform":"feishu","accountId":"app","appSecret":"s","isDefault":true,)"
      R"("accessPolicy":"closed","allowList":["u1","u2"],"connectionMode":""}]})");
  ASSERT_TRUE(reply) << reply.error().text();
  ASSERT_EQ(reply->channels.size(), 2u);
  const auto& first = reply->channels[0];
  EXPECT_EQ(first.connection_mode, "websocket");
  EXPECT_EQ(first.access_policy, "whitelist");
  EXPECT_FALSE(first.is_default);
  EXPECT_TRUE(first.allow_list.empty());
  const auto& second = reply->channels[1];
  EXPECT_TRUE(second.is_default);
  // An explicit empty connectionMode stays "" rather than falling back to "websocket".
  EXPECT_EQ(second.connection_mode, "");
  EXPECT_EQ(second.allow_list, (std::vector<std::string>{"u1", "u2"}));
  // A bare [] is accepted as a whole reply and yields an empty channel list.
  auto empty = decode_me_channels_response("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->channels.empty());
}

// Mutated bodies never crash the decoder and always end in a value or a positioned error.
TEST(DecodeMutations, NeverCrashAndStayInsideTheBody) {
  // Four valid seed bodies, one per decoder below, mixing object and array forms, escapes,
  // non-ASCII text and the largest u64.
  const std::vector<std::string> seeds = {
      R"({"default":"a1","agents":[{"id":"a1","name":"Ada","emoji":"🙂","workspace":{"soulMd":"s\n\u00e9"},)"
      R"("config":{"model":{"primary":"x"},"list":[1,2.5,-3,true,null]},"privateSkills":[["p","ab","/z"]]}]})",
      R"([{"slug":"a","sha256":"ff","sizeBytes":12,"archiveUrl":"/a.zip","origin":"store"},["b","ee",null,"u","x"]])",
      R"({"channels":[{"id":"1","platform":"wecom","accountId":"c","appSecret":"s","allowList":["u"]}]})",
      R"(["linux","2026.10.1","https://h/x.tar.gz",null,18446744073709551615,"tar.gz"])",
  };
  // Edits draw from JSON punctuation, escape and literal letters, digits, number signs, a space, a
  // control byte and raw non-ASCII bytes, so mutations reach the tokenizer's error paths.
  const std::string alphabet = "{}[]:,\"\\ntfu0123456789.-eE \x01\xFF\xC3\xA9";
  // A fixed seed makes every run apply the same 20000 mutations, so any failure reproduces.
  std::mt19937 rng(20261214);
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    // Since there are four seeds, round % 4 picks both the seed here and the decoder below, so
    // each seed always reaches the decoder it was written for.
    std::string body = seeds[round % seeds.size()];
    // Between one and four edits per round.
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Stops once the body is empty, since rng() % body.size() would then divide by zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      const std::size_t at = rng() % body.size();
      // Replaces, inserts or deletes one byte, or truncates the body at that point.
      switch (rng() % 4) {
        case 0: body[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: body.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 2: body.erase(at, 1); break;
        default: body.resize(at); break;
      }
    }
    // A failure must still carry a position inside the body: line at least 1, column at most the
    // body length (0 is allowed, as for an empty body), and a non-empty message.
    auto check = [&](const auto& result) {
      if (result) {
        ++decoded;
        return;
      }
      EXPECT_GE(result.error().line, 1u) << body;
      EXPECT_LE(result.error().column, body.size()) << body;
      EXPECT_FALSE(result.error().message.empty());
    };
    switch (round % 4) {
      case 0: check(decode_me_agents_response(body)); break;
      case 1: check(decode_skill_manifest(body)); break;
      case 2: check(decode_me_channels_response(body)); break;
      default: check(decode_remote_manifest(body)); break;
    }
  }
  // At least one mutated body must still decode, so the loop is not only exercising failures.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace velmor
