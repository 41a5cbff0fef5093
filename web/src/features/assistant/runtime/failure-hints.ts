// Hints under a failed start: which of the known causes the message points at.

export type FailureHint = "manifest" | "refused";

const MANIFEST_MISSING = /404|Not Found|Cannot GET/i;
const PLATFORM_REFUSED = /ECONNREFUSED|connection refused|fetch failed/i;

/** The first matching hint, the manifest one winning over the refusal. */
export function failureHintOf(message: string): FailureHint | null {
  if (MANIFEST_MISSING.test(message)) return "manifest";
  if (PLATFORM_REFUSED.test(message)) return "refused";
  return null;
}

/** A folder of the program's that the host refused because another user owns it, or a link leads there. */
export interface FolderRefusal {
  /** folder: a folder of another user; link: a link of another user; linksTo: the user's link to one. */
  kind: "folder" | "link" | "linksTo";
  folder: string;
  /** Where the link leads (linksTo only). */
  target: string | null;
  owner: number;
}

// The host's words for a refused folder (velmor's rule for private folders), wherever they stand
// in a start's error: "<folder> is a folder of another user (uid <n>)", "<folder> is a link of
// another user (uid <n>)", "<folder> links to <target>, a folder of another user (uid <n>)".
const LINKS_TO = /(?:^|: )(\/.*?) links to (\/.*?), a (?:folder|link) of another user \(uid (\d+)\)/;
const IS_OF_ANOTHER = /(?:^|: )(\/.*?) is a (folder|link) of another user \(uid (\d+)\)/;

/** The refused folder the message names, or null when it names none. */
export function folderRefusalOf(message: string): FolderRefusal | null {
  const linked = LINKS_TO.exec(message);
  if (linked) return { kind: "linksTo", folder: linked[1], target: linked[2], owner: Number(linked[3]) };
  const owned = IS_OF_ANOTHER.exec(message);
  if (owned) return { kind: owned[2] === "link" ? "link" : "folder", folder: owned[1], target: null, owner: Number(owned[3]) };
  return null;
}
