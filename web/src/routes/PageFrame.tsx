// The frame of the secondary pages: a 60-pixel header with the way back, the application icon
// and the title, and the page's content below it.
import type { ReactNode } from "react";

export function PageFrame({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="flex min-h-screen flex-col bg-[#F9F9F9] text-[#171717] dark:bg-[#0a0a0a] dark:text-[#ededed]">
      <header className="flex h-[60px] items-center gap-3 border-b border-[#EAEAF6] px-6 dark:border-neutral-800">
        <a href="/" className="text-sm text-[#8E8E93] hover:underline" aria-label="Back">
          ← Back
        </a>
        <img src="/app-icon.svg" alt="" width={26} height={26} className="h-[26px] w-[26px]" />
        <h1 className="text-lg font-bold">{title}</h1>
      </header>
      <main className="flex flex-1 items-start justify-center p-8">{children}</main>
    </div>
  );
}

export function Placeholder({ title }: { title: string }) {
  return (
    <PageFrame title={title}>
      <p className="text-[#8E8E93]" data-placeholder="">
        This page is not available yet.
      </p>
    </PageFrame>
  );
}
