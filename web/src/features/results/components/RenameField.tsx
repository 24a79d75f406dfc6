// The comparison's name in the header; clicking it opens an edit field, Enter renames.
import { useEffect, useState } from "react";

export function RenameField({ name, onRename, onShown }: { name: string; onRename: (typed: string) => void; onShown?: (text: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState(name);
  // What the field shows: the name, or the text being typed while it is edited.
  const shown = editing ? typed : name;
  useEffect(() => onShown?.(shown), [shown, onShown]);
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
