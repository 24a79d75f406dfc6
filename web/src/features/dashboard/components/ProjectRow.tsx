// One project of the list: its name (or the rename field), "Details", and the menu with
// "Rename" and "Delete"; below, the date of its newest blob and its folder name.
import { useEffect, useRef, useState } from "react";
import { formatProjectDate, type Project } from "../projects";
import type { RenameResult } from "../useProjects";

interface RowProps {
  project: Project;
  dimmed: boolean;
  menuOpen: boolean;
  onToggleMenu: () => void;
  onDetails: () => void;
  onRename: (typed: string) => Promise<RenameResult>;
  onDelete: () => void;
}

// Drawn rather than typed: an emoji needs a colour font that a system may not have.
function CalendarMark() {
  return (
    <svg aria-hidden="true" viewBox="0 0 16 16" className="h-3 w-3" fill="none" stroke="currentColor" strokeWidth="1.5">
      <rect x="2" y="3" width="12" height="11" rx="1.5" />
      <path d="M2 6.5h12M5.5 1.5v3M10.5 1.5v3" />
    </svg>
  );
}

function LinkMark() {
  return (
    <svg aria-hidden="true" viewBox="0 0 16 16" className="h-3 w-3" fill="none" stroke="currentColor" strokeWidth="1.5">
      <path d="M6.5 9.5l3-3M7 4.5l1.2-1.2a2.5 2.5 0 013.5 3.5L10.5 8M9 11.5l-1.2 1.2a2.5 2.5 0 01-3.5-3.5L5.5 8" />
    </svg>
  );
}

function RenameField({ initial, onDone, onSubmit }: { initial: string; onDone: () => void; onSubmit: (typed: string) => Promise<RenameResult> }) {
  const [text, setText] = useState(initial);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // The field is disabled while the rename runs, which takes its focus; a refused name gives it
  // back so the user can correct the name at once.
  useEffect(() => {
    if (refusal) field.current?.focus();
  }, [refusal]);
  const submit = async () => {
    setBusy(true);
    const result = await onSubmit(text);
    setBusy(false);
    if (result.done) onDone();
    else setRefusal(result.refusal);
  };
  return (
    <div className="flex flex-col">
      <input
        ref={field}
        autoFocus
        aria-label="Project name"
        value={text}
        disabled={busy}
        onChange={(e) => {
          setText(e.target.value);
          setRefusal(null);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") void submit();
          if (e.key === "Escape") onDone();
        }}
        onBlur={() => {
          if (!busy) onDone();
        }}
        className="rounded border border-neutral-300 px-2 py-1 text-sm dark:border-neutral-700 dark:bg-neutral-800"
      />
      {refusal && (
        <span role="alert" className="mt-1 text-xs text-[#AE2535] dark:text-[#E45A6A]">
          {refusal}
        </span>
      )}
    </div>
  );
}

export function ProjectRow({ project, dimmed, menuOpen, onToggleMenu, onDetails, onRename, onDelete }: RowProps) {
  const [renaming, setRenaming] = useState(false);
  return (
    <li
      data-project={project.comparisonId}
      className={`flex items-center justify-between gap-4 border-b border-neutral-200 py-3 last:border-b-0 dark:border-neutral-800 ${
        dimmed ? "pointer-events-none opacity-50" : ""
      }`}
    >
      <div className="min-w-0 flex-1">
        {renaming ? (
          <RenameField initial={project.comparisonId} onDone={() => setRenaming(false)} onSubmit={onRename} />
        ) : (
          <p className="truncate font-medium">{project.comparisonId}</p>
        )}
        <p className="mt-1 flex flex-wrap gap-x-4 text-xs text-[#8E8E93]">
          <span className="flex items-center gap-1">
            <CalendarMark />
            {formatProjectDate(project.lastModified)}
          </span>
          <span className="flex min-w-0 items-center gap-1">
            <LinkMark />
            <span className="truncate">{project.comparisonId}</span>
          </span>
        </p>
      </div>
      <div className="relative flex items-center gap-2">
        <button type="button" onClick={onDetails} className="rounded-md border border-neutral-300 px-3 py-1 text-sm dark:border-neutral-700">
          Details
        </button>
        <button
          type="button"
          aria-label="Project actions"
          aria-expanded={menuOpen}
          onClick={(e) => {
            e.stopPropagation();
            onToggleMenu();
          }}
          className="rounded-md px-2 py-1 text-lg leading-none text-[#8E8E93]"
        >
          ⋯
        </button>
        {menuOpen && (
          <div role="menu" className="absolute top-full right-0 z-10 mt-1 w-32 rounded-md border border-neutral-200 bg-white py-1 shadow-lg dark:border-neutral-700 dark:bg-neutral-800">
            <button type="button" role="menuitem" onClick={() => setRenaming(true)} className="block w-full px-3 py-1.5 text-left text-sm hover:bg-neutral-100 dark:hover:bg-neutral-700">
              Rename
            </button>
            <button type="button" role="menuitem" onClick={onDelete} className="block w-full px-3 py-1.5 text-left text-sm text-[#AE2535] hover:bg-neutral-100 dark:text-[#E45A6A] dark:hover:bg-neutral-700">
              Delete
            </button>
          </div>
        )}
      </div>
    </li>
  );
}
