// The "Generate PDF Report" button's work: busy with progress while the report is built, and a
// logged error (no file) when it fails.
import { useCallback, useState } from "react";
import { logger } from "../../lib/logger";
import { generateReport, type ReportRequest, type ReportSelection } from "../report";
import type { Selection } from "./components/ListPanel";

/** A match or a section gets the report's "Selected" page; an unmatched element does not. */
export function reportSelectionOf(selection: Selection): ReportSelection {
  if (selection?.kind === "match") return { kind: "match", match: selection.match };
  if (selection?.kind === "section") return { kind: "section", cluster: selection.cluster };
  return null;
}

export function useReport() {
  const [progress, setProgress] = useState<number | null>(null);
  const generate = useCallback(async (request: Omit<ReportRequest, "onProgress">) => {
    setProgress(0);
    try {
      await generateReport({ ...request, onProgress: (done, total) => setProgress(Math.round((done / total) * 100)) });
    } catch (err) {
      logger.error("[ComparisonViewer] Failed to generate PDF:", err);
    } finally {
      setProgress(null);
    }
  }, []);
  return { busy: progress !== null, progress, generate };
}
