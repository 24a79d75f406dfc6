// The life of a page that completes a sign-in from its address's query: "loading" until the
// query can be read (the build-time render shows that), "working" while `complete` runs, then
// "success" (and `onSuccess` after `successDelayMs`) or "failure" with the error's message.
import { useEffect, useState } from "react";
import { logger } from "../../lib/logger";
import { readQuery } from "./navigation";

export type CompletionView =
  | { kind: "loading" }
  | { kind: "working" }
  | { kind: "success" }
  | { kind: "failure"; message: string };

export interface Completion {
  /** Null: nothing to complete here; the page stays "working". */
  complete: ((query: URLSearchParams) => Promise<void>) | null;
  successDelayMs: number;
  onSuccess: () => void;
  /** Printed with the error when `complete` fails. */
  failureLine: string;
  onFailure?: () => void;
}

function messageOf(err: unknown): string {
  return err instanceof Error && err.message ? err.message : "Authentication failed";
}

export function useCompletion({ complete, successDelayMs, onSuccess, failureLine, onFailure }: Completion): CompletionView {
  const [view, setView] = useState<CompletionView>({ kind: "loading" });

  useEffect(() => {
    const query = readQuery();
    if (!query) return;
    setView({ kind: "working" });
    if (!complete) return;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    complete(query)
      .then(() => {
        if (cancelled) return;
        setView({ kind: "success" });
        timer = setTimeout(onSuccess, successDelayMs);
      })
      .catch((err: unknown) => {
        logger.error(failureLine, err);
        onFailure?.();
        if (!cancelled) setView({ kind: "failure", message: messageOf(err) });
      });
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
    // The page's one completion runs once, at mount.
  }, []);

  return view;
}
