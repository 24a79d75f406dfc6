// A centred window over a dimmed page; a click beside the window closes it.
import type { ReactNode } from "react";

export function Modal({
  label,
  onClose,
  children,
  className = "",
}: {
  label: string;
  onClose: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40 p-6"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={`flex max-h-full flex-col rounded-xl bg-white text-[#171717] shadow-xl dark:bg-neutral-900 dark:text-[#ededed] ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
