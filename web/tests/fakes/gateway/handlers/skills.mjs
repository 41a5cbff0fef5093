// The command palette's skill search.

export default function register(gateway) {
  gateway.handle("skills.search", (params) => {
    const query = String(params.query ?? "").toLowerCase();
    const limit = typeof params.limit === "number" ? params.limit : 5;
    const items = gateway.state.skillCatalogue.filter(
      (s) => s.id.toLowerCase().includes(query) || String(s.name).toLowerCase().includes(query),
    );
    return { items: items.slice(0, limit) };
  });
}
