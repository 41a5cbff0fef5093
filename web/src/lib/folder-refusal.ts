// The desktop host's words for one of the program's folders that it would not use, wherever they
// stand in an error's text (a start's failure, a failed save of the settings, the web view's
// storage): velmor's rule for private folders, and the system's words for a folder that is no
// folder at all. Screens say them again in the interface's language.

/**
 * folder: a folder of another user; link: a link of another user; linksTo: the user's link to a
 * folder of another user; notFolder: a file (or other entry) stands where the folder should be;
 * dangling: the user's link leads where nothing is (a disk not mounted now).
 */
export type FolderRefusalKind = "folder" | "link" | "linksTo" | "notFolder" | "dangling";

/** A folder of the program's that the host refused, and why. */
export interface FolderRefusal {
  kind: FolderRefusalKind;
  folder: string;
  /** Where the link leads (linksTo and dangling only). */
  target: string | null;
  /** The other user's uid (folder, link and linksTo only). */
  owner: number | null;
}

// "<folder> links to <target>, a folder of another user (uid <n>)", "<folder> is a folder of another
// user (uid <n>)", "<folder> is a link of another user (uid <n>)"; the system's "<folder>: Not a
// directory (os error 20)" and "<folder> links to <target>: No such file or directory (os error 2)".
const LINKS_TO = /(?:^|: )(\/.*?) links to (\/.*?), a (?:folder|link) of another user \(uid (\d+)\)/;
const IS_OF_ANOTHER = /(?:^|: )(\/.*?) is a (folder|link) of another user \(uid (\d+)\)/;
const DANGLING = /(?:^|: )(\/.*?) links to (\/.*?): [^:]*\(os error 2\)$/;
const NOT_FOLDER = /(?:^|: )(\/.*?): [^:]*\(os error 20\)$/;

/** The refused folder the message names, or null when it names none. */
export function folderRefusalOf(message: string): FolderRefusal | null {
  const linked = LINKS_TO.exec(message);
  if (linked) return { kind: "linksTo", folder: linked[1], target: linked[2], owner: Number(linked[3]) };
  const owned = IS_OF_ANOTHER.exec(message);
  if (owned) return { kind: owned[2] === "link" ? "link" : "folder", folder: owned[1], target: null, owner: Number(owned[3]) };
  const dangling = DANGLING.exec(message);
  if (dangling) return { kind: "dangling", folder: dangling[1], target: dangling[2], owner: null };
  const notFolder = NOT_FOLDER.exec(message);
  if (notFolder) return { kind: "notFolder", folder: notFolder[1], target: null, owner: null };
  return null;
}
