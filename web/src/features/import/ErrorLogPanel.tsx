// The error log, fixed at the top right while it holds entries and is not hidden.
import type { ErrorLog, ErrorLogEntry, Severity } from "./errorLog";

const kBadge: Record<Severity, string> = {
  critical: "bg-red-600 text-white",
  error: "bg-red-100 text-red-700",
  warning: "bg-yellow-100 text-yellow-800",
};

function Entry({ entry }: { entry: ErrorLogEntry }) {
  const requestId = entry.context.requestId;
  return (
    <li className="space-y-1 border-b border-neutral-200 p-3 text-xs dark:border-neutral-800" data-error-code={entry.code}>
      <div className="flex items-center gap-2">
        <span className={`rounded px-1.5 py-0.5 font-semibold ${kBadge[entry.severity]}`}>{entry.severity.toUpperCase()}</span>
        <span className="font-mono">{entry.code}</span>
      </div>
      <p className="line-clamp-2 font-medium">{entry.message}</p>
      {entry.details && <p className="line-clamp-2 text-[#8E8E93]">{entry.details}</p>}
      <p className="flex gap-3 text-[#8E8E93]">
        <span>{entry.timestamp.toLocaleTimeString()}</span>
        {entry.context.duration !== undefined && <span>{entry.context.duration} ms</span>}
        {requestId && <span title={requestId}>{requestId.slice(0, 12)}...</span>}
      </p>
    </li>
  );
}

export function ErrorLogPanel({ log }: { log: ErrorLog }) {
  if (!log.shown) return null;
  return (
    <aside
      aria-label="Error Log"
      className="fixed right-4 top-4 z-40 max-h-[70vh] w-96 overflow-y-auto rounded-xl border border-neutral-200 bg-white shadow-lg dark:border-neutral-800 dark:bg-neutral-900"
    >
      <header className="flex items-center justify-between border-b border-neutral-200 p-3 dark:border-neutral-800">
        <h3 className="text-sm font-semibold">
          Error Log <span className="text-[#8E8E93]">({log.entries.length})</span>
        </h3>
        <div className="flex gap-2 text-xs">
          <button type="button" onClick={log.clear}>
            Clear All
          </button>
          <button type="button" aria-label="Close error log" onClick={log.hide}>
            ✕
          </button>
        </div>
      </header>
      <ul>
        {log.entries.map((entry) => (
          <Entry key={entry.id} entry={entry} />
        ))}
      </ul>
    </aside>
  );
}
