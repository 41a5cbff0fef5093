// The host bridge that the assistant is given in this program: `invoke` and
// `listen` of the desktop host, loaded on first use. One argument object per
// command; event handlers receive only {payload}.

type HostBridgeModule = typeof import("./bridge");

let bridgeModule: Promise<HostBridgeModule> | null = null;
const loadBridge = () => (bridgeModule ??= import("./bridge"));

export const DesktopHostBridge = {
  async invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const bridge = await loadBridge();
    return bridge.invoke<T>(command, args);
  },

  async listen<T = unknown>(event: string, handler: (event: { payload: T }) => void): Promise<() => void> {
    const bridge = await loadBridge();
    return bridge.listen<T>(event, (message) => handler({ payload: message.payload }));
  },
};
