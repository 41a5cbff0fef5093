// Checks the command line of scripts/run before anything is built: exit 2 with the reason
// for a bad one, exit 10 after printing the help.
import { parseRunOptions, RUN_HELP, RunOptionError } from "./run-options.mjs";

try {
  const options = parseRunOptions(process.argv.slice(2), process.env);
  if (options.mode === "help") {
    process.stdout.write(RUN_HELP);
    process.exitCode = 10;
  }
} catch (error) {
  if (!(error instanceof RunOptionError)) throw error;
  process.stderr.write(`scripts/run: ${error.message}\n`);
  process.exit(2);
}
