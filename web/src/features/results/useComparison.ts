// Loads the folder the viewer shows, again whenever the folder or the storage facade changes; an
// answer for a folder that is no longer shown is dropped.
import { useEffect, useState } from "react";
import { loadComparison, type ResultsBlobService } from "./loadComparison";
import { buildModel, type ComparisonModel } from "./model";

export type LoadState = { kind: "loading" } | { kind: "error"; message: string } | { kind: "ready"; model: ComparisonModel };

export function useComparison(service: ResultsBlobService, folder: string): LoadState {
  const [state, setState] = useState<LoadState>({ kind: "loading" });
  useEffect(() => {
    let current = true;
    setState({ kind: "loading" });
    loadComparison(service, folder).then(
      (files) => current && setState({ kind: "ready", model: buildModel(files) }),
      (err: unknown) => current && setState({ kind: "error", message: err instanceof Error ? err.message : String(err) }),
    );
    return () => {
      current = false;
    };
  }, [service, folder]);
  return state;
}
