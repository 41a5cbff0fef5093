// Pages of the two routes until the storefront pages exist.

export function DashboardPage() {
  return (
    <section data-testid="page-dashboard">
      <h1 className="text-xl font-semibold">多站总览</h1>
    </section>
  );
}

export function SitesPage() {
  return (
    <section data-testid="page-sites">
      <h1 className="text-xl font-semibold">站点管理</h1>
    </section>
  );
}
