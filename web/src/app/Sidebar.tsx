// The navigation column: Home, Library, Settings, Support and, for staff, Debug; the signed-in
// user and "Log out" at the bottom. Narrow windows get a narrower column, with every label.
import { Bug, Home, Library, LifeBuoy, LogOut, Settings, type LucideIcon } from "lucide-react";
import { NavLink } from "react-router";
import { isStaff } from "../lib/api/claims";
import { useAuthStore } from "../stores/authStore";

interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
}

export const NAV_ITEMS: NavItem[] = [
  { to: "/", label: "Home", icon: Home },
  { to: "/library", label: "Library", icon: Library },
  { to: "/settings", label: "Settings", icon: Settings },
  { to: "/support", label: "Support", icon: LifeBuoy },
];
export const DEBUG_ITEM: NavItem = { to: "/debug", label: "Debug", icon: Bug };

function Item({ item, debug = false }: { item: NavItem; debug?: boolean }) {
  const Icon = item.icon;
  return (
    <NavLink
      to={item.to}
      end={item.to === "/"}
      title={item.label}
      aria-label={item.label}
      className={({ isActive }) => {
        const base =
          "nav-item-hover flex items-center gap-3 rounded border px-3 py-2 text-sm font-semibold uppercase tracking-wider max-lg:px-2";
        if (debug)
          return `${base} ${isActive ? "border-amber-500/40 bg-amber-500/10 text-amber-300" : "border-transparent text-amber-400/80 hover:text-amber-300"}`;
        return `${base} ${
          isActive
            ? "border-accent/40 bg-accent/10 text-text-primary text-glow shadow-glow-sm"
            : "border-transparent text-text-secondary hover:bg-surface-hover hover:text-text-primary"
        }`;
      }}
    >
      <Icon size={18} className="shrink-0" aria-hidden="true" />
      <span className="truncate">{item.label}</span>
    </NavLink>
  );
}

export function Sidebar() {
  const user = useAuthStore((s) => s.user);
  const logout = useAuthStore((s) => s.logout);
  const name = user ? user.username || user.email || "" : "";
  return (
    <nav
      aria-label="Main"
      className="flex w-52 shrink-0 flex-col gap-1 overflow-y-auto border-r border-[rgba(0,229,255,0.08)] bg-sidebar/70 p-3 max-lg:w-40 max-lg:p-2"
    >
      {NAV_ITEMS.map((item) => (
        <Item key={item.to} item={item} />
      ))}
      {isStaff(user) && (
        <>
          <div className="glow-separator my-2" role="separator" />
          <Item item={DEBUG_ITEM} debug />
        </>
      )}
      <div className="mt-auto flex flex-col gap-2 border-t border-border/60 pt-3">
        {user && (
          <>
            <div className="truncate px-1 text-sm text-text-secondary" title={name} data-testid="sidebar-user">
              {name}
            </div>
            <button
              type="button"
              onClick={() => void logout()}
              aria-label="Log out"
              title="Log out"
              className="flex items-center gap-2 rounded px-3 py-2 text-sm font-semibold uppercase tracking-wider text-text-secondary transition-colors hover:bg-surface-hover hover:text-accent-hover max-lg:px-2"
            >
              <LogOut size={16} aria-hidden="true" />
              <span>Log out</span>
            </button>
          </>
        )}
      </div>
    </nav>
  );
}
