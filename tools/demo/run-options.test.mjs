// The option reader of scripts/run: the environment's two variables stand for the two options
// under the same rules, and every option not listed in the help is refused.
import { test } from "node:test";
import assert from "node:assert/strict";
import { parseRunOptions, RunOptionError } from "./run-options.mjs";

const CORE = "https://core.example.com/api/v1";
const SITE = "https://sites.example.com";

test("reads the platform from the options or the environment alike", () => {
  const cases = [
    [[], {}, { mode: "demo", programArgs: [] }],
    [[], { VITE_CORE_API_URL: "https://core.example.com" }, { mode: "platform", buildEnv: { VITE_CORE_API_URL: CORE }, programArgs: [] }],
    [[], { VITE_CORE_API_URL: CORE, VITE_SITE_WEB_URL: SITE }, { mode: "platform", buildEnv: { VITE_CORE_API_URL: CORE, VITE_SITE_WEB_URL: SITE }, programArgs: [] }],
    [["--platform", "https://core.example.com"], { VITE_SITE_WEB_URL: SITE }, { mode: "platform", buildEnv: { VITE_CORE_API_URL: CORE, VITE_SITE_WEB_URL: SITE }, programArgs: [] }],
    [["--site-web", "https://other.example.com"], { VITE_CORE_API_URL: CORE, VITE_SITE_WEB_URL: SITE }, { mode: "platform", buildEnv: { VITE_CORE_API_URL: CORE, VITE_SITE_WEB_URL: "https://other.example.com" }, programArgs: [] }],
    [[], { VITE_CORE_API_URL: "", VITE_SITE_WEB_URL: "" }, { mode: "demo", programArgs: [] }],
    [["word"], {}, { mode: "demo", programArgs: ["word"] }],
    [["-h"], {}, { mode: "help", programArgs: [] }],
  ];
  for (const [args, env, expected] of cases) {
    assert.deepEqual(parseRunOptions(args, env), expected, `${args.join(" ")} ${JSON.stringify(env)}`);
  }
});

test("refuses what the options refuse, from the environment too, and every option not listed", () => {
  const cases = [
    [[], { VITE_SITE_WEB_URL: SITE }, /^VITE_SITE_WEB_URL needs VITE_CORE_API_URL \(or --platform\) as well$/],
    [[], { VITE_SITE_WEB_URL: "nope" }, /^VITE_SITE_WEB_URL needs VITE_CORE_API_URL/],
    [[], { VITE_CORE_API_URL: CORE, VITE_SITE_WEB_URL: "nope" }, /^VITE_SITE_WEB_URL "nope": must start with http:\/\/ or https:\/\//],
    [["--platform", "https://core.example.com"], { VITE_SITE_WEB_URL: "nope" }, /^VITE_SITE_WEB_URL "nope": must start with http/],
    [["--site-web", SITE], {}, /^--site-web needs --platform as well$/],
    [["-v"], {}, /^unknown option -v \(arguments for the program go after --, as in scripts\/run -- -v/],
    [["-"], {}, /^unknown option - /],
    [["--verbose"], {}, /^unknown option --verbose /],
  ];
  for (const [args, env, message] of cases) {
    assert.throws(() => parseRunOptions(args, env), (error) => error instanceof RunOptionError && message.test(error.message), `${args.join(" ")} ${JSON.stringify(env)}`);
  }
});
