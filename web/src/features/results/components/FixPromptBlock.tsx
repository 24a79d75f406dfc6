// Under every detail panel: the way home, the fix request's error, and the suggestion itself,
// always as plain text.
import { logger } from "../../../lib/logger";

export function FixPromptBlock({ error, prompt, onClose }: { error: string; prompt: string; onClose?: () => void }) {
  const copy = () => {
    navigator.clipboard?.writeText(prompt).catch((err: unknown) => logger.error("[ComparisonViewer] Copy failed:", err));
  };
  return (
    <div className="mt-4 grid gap-2">
      {onClose && (
        <button type="button" onClick={onClose} className="justify-self-start rounded border px-3 py-1 text-sm">
          Home
        </button>
      )}
      {error && (
        <p role="alert" className="text-sm text-[#AE2535]">
          {error}
        </p>
      )}
      {prompt && (
        <section data-fix-prompt="">
          <div className="flex items-center justify-between">
            <h4 className="text-sm font-semibold">Generated Fix Prompt</h4>
            <button type="button" onClick={copy} className="rounded border px-2 py-0.5 text-xs">
              Copy
            </button>
          </div>
          <pre className="whitespace-pre-wrap rounded bg-neutral-100 p-2 text-xs dark:bg-neutral-800">{prompt}</pre>
        </section>
      )}
    </div>
  );
}
