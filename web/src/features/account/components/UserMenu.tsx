// The account drop-down at the right end of the signed-in dashboard's header: who is signed in,
// the ways to the profile and help pages, and "Sign Out".
import { useEffect, useRef, useState } from "react";
import { useAuth } from "../../auth";
import { menuInitials, menuLabel, shortAccountId } from "../menuLabel";
import { Avatar } from "./Avatar";

export function UserMenu() {
  const { user, logout } = useAuth();
  const [open, setOpen] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  const label = menuLabel(user?.username);
  const initials = menuInitials(label);

  // A press anywhere outside the menu closes it.
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (area.current && !area.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, []);

  const signOut = async () => {
    setOpen(false);
    await logout();
  };

  return (
    <div ref={area} className="relative">
      <button
        type="button"
        aria-label="User menu"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex items-center gap-2 rounded-lg px-2 py-1 hover:bg-[#F9F9F9] dark:hover:bg-neutral-800"
      >
        <Avatar text={initials} size={32} />
        <span className="hidden max-w-[150px] truncate md:inline">{label}</span>
        <span aria-hidden="true" className={`transition-transform ${open ? "rotate-180" : ""}`}>
          ▾
        </span>
      </button>
      {open && (
        <div
          role="menu"
          aria-label="Account"
          className="absolute right-0 z-20 mt-2 w-[288px] rounded-[20px] border border-[#EAEAF6] bg-[#FCFCFF] py-2 shadow-lg dark:border-neutral-800 dark:bg-neutral-900"
        >
          <div className="flex items-center gap-3 px-4 py-3">
            <Avatar text={initials} size={40} />
            <div className="min-w-0">
              <p className="truncate" data-testid="user-menu-email">
                {label}
              </p>
              <p className="text-sm text-[#8E8E93]">ID: {shortAccountId(user?.localAccountId)}</p>
            </div>
          </div>
          <a role="menuitem" href="/profile" onClick={() => setOpen(false)} className="block px-4 py-2 hover:bg-[#F9F9F9] dark:hover:bg-neutral-800">
            Profile Settings
          </a>
          <a role="menuitem" href="/help" onClick={() => setOpen(false)} className="block px-4 py-2 hover:bg-[#F9F9F9] dark:hover:bg-neutral-800">
            Help &amp; Support
          </a>
          <hr className="my-2 border-[#EAEAF6] dark:border-neutral-800" />
          <button
            type="button"
            role="menuitem"
            onClick={() => void signOut()}
            className="block w-full px-4 py-2 text-left text-[#900B09] hover:bg-[#FDEFEF]"
          >
            Sign Out
          </button>
        </div>
      )}
    </div>
  );
}
