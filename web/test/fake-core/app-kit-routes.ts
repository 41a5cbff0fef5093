import type { FakeCore } from "./server";

/** Routes of the application kit (profile, avatar, release train, notifications). */
export function installAppKitRoutes(_core: FakeCore): void {}
