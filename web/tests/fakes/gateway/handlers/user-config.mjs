// What the client loads as the user's configuration once its handshake succeeds.

export default function register(gateway) {
  gateway.handle("agents.list", () => ({ agents: gateway.state.agents, defaultId: gateway.state.defaultAgentId }));
  gateway.handle("models.list", () => ({ models: gateway.state.models }));
  gateway.handle("skills.status", () => ({ skills: gateway.state.skills }));
}
