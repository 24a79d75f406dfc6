// The comparison's name in the header; clicking it opens an edit field, Enter renames.
import { useState } from "react";

export function RenameField({ name, onRename }: { name: string; onRename: (typed: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState(name);
  if (!editing) {
    return (
      <button
        type="button"
        title="Click to rename"
        onClick={() => {
          setTyped(name);
          setEditing(true);
        }}
        className="font-mono hover:underline"
      >
        {name}
      </button>
    );
  }
  return (
    <input
      autoFocus
      aria-label="Comparison name"
      value={typed}
      onChange={(e) => setTyped(e.target.value)}
      onBlur={() => setEditing(false)}
      onKeyDown={(e) => {
        if (e.key === "Escape") setEditing(false);
        if (e.key === "Enter") {
          setEditing(false);
          onRename(typed);
        }
      }}
      className="rounded border border-neutral-300 px-1 font-mono text-sm dark:border-neutral-700 dark:bg-neutral-900"
    />
  );
}
