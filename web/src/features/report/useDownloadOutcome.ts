// The desktop shell's word on the last file the page downloaded: saved where, or why not.
import { useEffect, useState } from "react";
import { logger } from "../../lib/logger";
import { listen } from "../../shell/bridge";

export interface DownloadOutcome {
  saved: boolean;
  path: string;
  error: string;
}

export function outcomeText(outcome: DownloadOutcome | null): string {
  if (!outcome || (!outcome.saved && outcome.error === "cancelled")) return "";
  return outcome.saved ? `Report saved to ${outcome.path}` : `The report could not be saved: ${outcome.error}`;
}

export function useDownloadOutcome(): string {
  const [outcome, setOutcome] = useState<DownloadOutcome | null>(null);
  useEffect(() => {
    let stop: (() => Promise<void>) | null = null;
    let live = true;
    listen<DownloadOutcome>("download-outcome", (event) => setOutcome(event.payload)).then(
      (unlisten) => (live ? (stop = unlisten) : void unlisten()),
      (err: unknown) => logger.warn("[ComparisonViewer] Download outcomes unavailable:", err),
    );
    return () => {
      live = false;
      void stop?.();
    };
  }, []);
  return outcomeText(outcome);
}
