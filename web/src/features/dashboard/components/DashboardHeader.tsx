import { UserMenu } from "../../account";

export function DashboardHeader() {
  return (
    <header className="flex h-[60px] shrink-0 items-center justify-between border-b border-neutral-200 bg-white px-6 dark:border-neutral-800 dark:bg-neutral-900">
      <div className="flex items-center gap-3">
        <img src="/app-icon.svg" alt="" width={26} height={26} className="h-[26px] w-[26px]" />
        <span className="text-lg font-bold">Corvanel</span>
      </div>
      <UserMenu />
    </header>
  );
}
