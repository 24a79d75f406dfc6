// The frame of the secondary pages (profile, help, the developer test pages): a 60-pixel header
// with the way back, the application icon and the title, the page's content, and a 35-pixel
// footer with the rights notice. The shell has no browser chrome, so the back control is the
// page's only way back.
import type { ReactNode } from "react";

export const kRightsNotice = "© 2026 Corvanel. All rights reserved.";

function goBack(): void {
  // A document opened directly (no history to go back to) returns to the dashboard instead.
  if (window.history.length > 1) window.history.back();
  else window.location.assign("/");
}

const kBackStyle = "rounded-lg px-2 py-1 text-sm text-[#8E8E93] hover:bg-[#F9F9F9] dark:hover:bg-neutral-800";

function BackControl({ to }: { to?: string }) {
  if (to) {
    return (
      <a href={to} aria-label="Back" className={kBackStyle}>
        ←
      </a>
    );
  }
  return (
    <button type="button" onClick={goBack} aria-label="Back" className={kBackStyle}>
      ← Back
    </button>
  );
}

/** `backTo` makes the back control a link to that page instead of a step back in the history. */
export function SecondaryPageFrame({
  title,
  subtitle,
  backTo,
  headerEnd,
  children,
}: {
  title: string;
  subtitle?: string;
  backTo?: string;
  headerEnd?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="flex min-h-screen flex-col bg-[#F9F9F9] text-[#171717] dark:bg-[#0a0a0a] dark:text-[#ededed]">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-[#EAEAF6] bg-[#FCFCFF] px-6 dark:border-neutral-800 dark:bg-neutral-900">
        <BackControl to={backTo} />
        <img src="/app-icon.svg" alt="" width={26} height={26} className="h-[26px] w-[26px]" />
        <div className="min-w-0">
          <h1 className="text-lg font-medium leading-tight">{title}</h1>
          {subtitle && <p className="truncate text-xs text-[#8E8E93]">{subtitle}</p>}
        </div>
        {headerEnd && <div className="ml-auto">{headerEnd}</div>}
      </header>
      <main className="flex flex-1 justify-center p-6 md:p-8">{children}</main>
      <footer className="flex h-[35px] shrink-0 items-center justify-center text-xs text-[#D9D9D9]">{kRightsNotice}</footer>
    </div>
  );
}

/** A card of these pages: #FCFCFF with a 20-pixel corner radius. */
export function Card({ children, className = "" }: { children?: ReactNode; className?: string }) {
  return (
    <section
      className={`rounded-[20px] border border-[#EAEAF6] bg-[#FCFCFF] p-6 dark:border-neutral-800 dark:bg-neutral-900 ${className}`}
    >
      {children}
    </section>
  );
}
