import { NavLink, Outlet } from "react-router";

export interface ShellAuth {
  getUser(): { name: string; username: string } | null;
  logout(): Promise<void>;
}

export function AppShell({ auth }: { auth: ShellAuth }) {
  const user = auth.getUser();
  return (
    <div className="flex min-h-screen">
      <nav className="flex w-48 flex-col gap-2 border-r p-4">
        <NavLink to="/" end>
          多站总览
        </NavLink>
        <NavLink to="/sites">站点管理</NavLink>
        <span data-testid="shell-user">{user?.name}</span>
        <button type="button" onClick={() => void auth.logout()}>
          退出登录
        </button>
      </nav>
      <main className="flex-1 p-6">
        <Outlet />
      </main>
    </div>
  );
}
