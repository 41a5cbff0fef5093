// The options of scripts/run: which platform to build against, and what goes to the program.
//
//   scripts/run                                   the demo: local stand-in platform
//   scripts/run --platform <core URL> [--site-web <URL>] [-- program arguments…]
//   VITE_CORE_API_URL=<core API base> [VITE_SITE_WEB_URL=<URL>] scripts/run
//
// The program's own arguments follow "--"; a word that is not an option goes to the program too.
// Any other option, short ("-v") or long, is refused. Each environment variable stands for its
// option when the option is not given, under the same rules: VITE_SITE_WEB_URL needs the core
// platform too (VITE_CORE_API_URL or --platform), as --site-web does.
//
// Every address is checked before anything is built or started.

export class RunOptionError extends Error {}

const SITE_EXAMPLE = "https://sites.example.com";

/** An absolute http(s) address without credentials, query or fragment; no trailing "/". */
export function parseAddress(text, what, example = "https://core.example.com") {
  const shown = JSON.stringify(text ?? "");
  const fail = (why) => {
    throw new RunOptionError(`${what} ${shown}: ${why} (for example ${example})`);
  };
  if (typeof text !== "string" || text.trim() === "") fail("an address is missing");
  if (!/^https?:\/\//i.test(text.trim())) fail("must start with http:// or https://");
  let url;
  try {
    url = new URL(text.trim());
  } catch {
    fail("not an address");
  }
  if (!url.hostname) fail("has no host");
  // The address is compiled into the front end, where anyone could read a password in it.
  if (url.username || url.password) fail("must not hold a user name or password");
  if (url.search || url.hash) fail("must not hold a query (?) or fragment (#)");
  return url.href.replace(/\/+$/, "");
}

/** The core platform's API base ("…/api/v1") of a core address given with or without it. */
export function coreApiBaseOf(address) {
  return /\/api\/v1$/.test(address) ? address : `${address}/api/v1`;
}

/**
 * Reads the command line and the environment. Result: {mode: "demo"} or
 * {mode: "platform", buildEnv: {VITE_CORE_API_URL, VITE_SITE_WEB_URL?}}, with `programArgs`.
 */
export function parseRunOptions(argv, env = {}) {
  let platform;
  let siteWeb;
  const programArgs = [];
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new RunOptionError(`${arg} needs an address`);
      return argv[++i];
    };
    if (arg === "--") {
      programArgs.push(...argv.slice(i + 1));
      break;
    } else if (arg === "--platform") platform = value();
    else if (arg.startsWith("--platform=")) platform = arg.slice("--platform=".length);
    else if (arg === "--site-web") siteWeb = value();
    else if (arg.startsWith("--site-web=")) siteWeb = arg.slice("--site-web=".length);
    else if (arg === "--help" || arg === "-h") return { mode: "help", programArgs };
    else if (arg.startsWith("-")) throw new RunOptionError(`unknown option ${arg} (arguments for the program go after --, as in scripts/run -- ${arg}; see scripts/run --help)`);
    else programArgs.push(arg);
  }
  // An option given wins over its variable; an empty variable is none.
  const core = platform !== undefined ? { text: platform, what: "--platform" } : env.VITE_CORE_API_URL ? { text: env.VITE_CORE_API_URL, what: "VITE_CORE_API_URL" } : null;
  const site = siteWeb !== undefined ? { text: siteWeb, what: "--site-web" } : env.VITE_SITE_WEB_URL ? { text: env.VITE_SITE_WEB_URL, what: "VITE_SITE_WEB_URL" } : null;
  if (core === null) {
    if (site !== null) throw new RunOptionError(`${site.what} needs ${site.what === "--site-web" ? "--platform" : "VITE_CORE_API_URL (or --platform)"} as well`);
    return { mode: "demo", programArgs };
  }
  const coreBase = coreApiBaseOf(parseAddress(core.text, core.what));
  return platformMode(coreBase, site === null ? undefined : parseAddress(site.text, site.what, SITE_EXAMPLE), programArgs);
}

function platformMode(core, site, programArgs) {
  const buildEnv = { VITE_CORE_API_URL: core };
  if (site) buildEnv.VITE_SITE_WEB_URL = site;
  return { mode: "platform", buildEnv, programArgs };
}

export const RUN_HELP = `Usage: scripts/run [--platform <core URL> [--site-web <URL>]] [-- program arguments…]

Without a platform, runs the demo: local stand-in services on 127.0.0.1, a front end built
against them, and a demo home under build/demo (your own ~/.korvex is not touched).
--platform <core URL>   build against this core platform (e.g. https://core.example.com)
--site-web <URL>        the site service's address (with --platform)
VITE_CORE_API_URL / VITE_SITE_WEB_URL in the environment do the same as the two options
                        (an option given wins over its variable).
--help, -h              this text; any other option is refused.
-- <arguments…>         everything after "--" goes to the program, for example a launcher
                        hand-off: scripts/run -- --handoff=<ticket>
`;
