// "health": what the client asks a gateway that has been quiet a while; answered at once.
export default function register(gateway) {
  gateway.handle("health", () => ({ ok: true, ts: Date.now() }));
}
