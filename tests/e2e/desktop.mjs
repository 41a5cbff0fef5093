// A private desktop for end-to-end tests that need a window manager: its own Xvfb (a display
// number Xvfb picks itself) with openbox on it, and the screen read back as pictures.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const OPENBOX_RC = `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
`;

function lineFrom(stream) {
  return new Promise((resolve, reject) => {
    let text = "";
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) resolve(text.slice(0, end));
    });
    stream.on("end", () => reject(new Error("Xvfb ended without a display number")));
  });
}

const tool = (display, program, args) =>
  execFileSync(program, args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8", timeout: 20_000 });

/** True when a window manager has announced itself on the display's root window. */
function managed(display) {
  try {
    return /window id # 0x/.test(tool(display, "xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]));
  } catch {
    return false;
  }
}

/**
 * Starts an Xvfb of its own at `width` x `height`, without a window manager (a window keeps the
 * size it asks for); resolves to {display, stop()}.
 */
export async function startXvfb({ width = 1440, height = 900 } = {}) {
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = `:${(await lineFrom(xvfb.stdout)).trim()}`;
  return { display, stop: () => xvfb.kill("SIGTERM") };
}

/** Starts Xvfb at `width` x `height` with openbox; `stop()` ends both. */
export async function startDesktop({ width = 1366, height = 768 } = {}) {
  const folder = mkdtempSync(join(tmpdir(), "korvex-e2e-desktop-"));
  const xvfb = await startXvfb({ width, height });
  const { display } = xvfb;
  const rc = join(folder, "rc.xml");
  writeFileSync(rc, OPENBOX_RC);
  const openbox = spawn("openbox", ["--config-file", rc], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
  const until = Date.now() + 20_000;
  while (!managed(display)) {
    if (Date.now() > until) throw new Error("openbox did not take the display");
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    display,
    width,
    height,
    /** The whole screen as a PNG file. */
    capture(file) {
      tool(display, "import", ["-window", "root", file]);
      return file;
    },
    async stop() {
      openbox.kill("SIGTERM");
      xvfb.stop();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/**
 * The X windows titled `title` on `display` that are on screen, with their areas on the screen:
 * [{id, x, y, width, height}]. A program's own window is its content area (a window manager's
 * frame around it is another window, with no title).
 */
export function windowsTitled(title, display = process.env.DISPLAY) {
  const env = { ...process.env, DISPLAY: display };
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { env, encoding: "utf8", timeout: 20_000 });
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "([^"]*)"/gm)].filter((m) => m[2] === title).map((m) => m[1]);
  const found = [];
  for (const id of ids) {
    let info;
    try {
      info = execFileSync("xwininfo", ["-id", id], { env, encoding: "utf8", timeout: 20_000 });
    } catch {
      continue; // gone meanwhile
    }
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)?.[1]);
    if (!/Map State: IsViewable/.test(info)) continue;
    found.push({ id, x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") });
  }
  return found;
}

/** One X window's content as a PNG file (what the window itself shows, without a frame). */
export function captureWindow(id, file, display = process.env.DISPLAY) {
  execFileSync("import", ["-window", id, file], { env: { ...process.env, DISPLAY: display }, timeout: 20_000 });
  return file;
}

/** Mean brightness (0 black .. 1 white) of a region of a picture. */
export function meanBrightness(file, { x, y, width, height }) {
  const out = execFileSync("convert", [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"], {
    encoding: "utf8",
    timeout: 20_000,
  });
  return Number(out.trim());
}

/** The share (0 none .. 1 all) of a region's pixels that are exactly `colour` ("#RRGGBB"). */
export function colourShare(file, { x, y, width, height }, colour) {
  const out = execFileSync(
    "convert",
    [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
    { encoding: "utf8", timeout: 20_000 },
  );
  return Number(out.trim());
}

/** The brightest pixel (0 black .. 1 white) of a picture, with `hidden` (a region) painted black first. */
export function brightestOutside(file, hidden) {
  const args = [file];
  if (hidden) args.push("-fill", "black", "-draw", `rectangle ${hidden.x},${hidden.y} ${hidden.x + hidden.width - 1},${hidden.y + hidden.height - 1}`);
  const out = execFileSync("convert", [...args, "-colorspace", "Gray", "-format", "%[fx:maxima]", "info:"], { encoding: "utf8", timeout: 20_000 });
  return Number(out.trim());
}

/** The brightest pixel of a region of a picture. */
export function brightestIn(file, { x, y, width, height }) {
  const out = execFileSync("convert", [file, "-crop", `${width}x${height}+${x}+${y}`, "+repage", "-colorspace", "Gray", "-format", "%[fx:maxima]", "info:"], {
    encoding: "utf8",
    timeout: 20_000,
  });
  return Number(out.trim());
}

/** The standard deviation of a picture's brightness (0 for one colour all over). */
export function brightnessSpread(file) {
  const out = execFileSync("convert", [file, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"], { encoding: "utf8", timeout: 20_000 });
  return Number(out.trim());
}
