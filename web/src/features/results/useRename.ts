// Renaming moves the folder the comparison was loaded from to "<e-mail>/<new name>/" with the
// project list's own safe rules: cleaned names only, sources deleted after every copy completed.
import { useCallback } from "react";
import { logger } from "../../lib/logger";
import type { NativeAzureBlobService } from "../../services/nativeAzureBlobService";
import { checkNewName, renameProject } from "../dashboard/projects";

export interface Location {
  folder: string;
  id: string;
}

export function useRename(service: NativeAzureBlobService, email: string, current: Location, onMoved: (to: Location) => void) {
  return useCallback(
    async (typed: string): Promise<void> => {
      const check = checkNewName(typed, current.id);
      if (check.kind === "unchanged") return;
      if (check.kind === "refused") {
        logger.error("[ComparisonViewer] Rename refused:", check.reason);
        return;
      }
      try {
        const moved = await renameProject(service, email, { blobPrefix: current.folder, comparisonId: current.id, lastModified: new Date() }, check.name);
        onMoved({ folder: moved.blobPrefix, id: moved.comparisonId });
      } catch (err) {
        logger.error("[ComparisonViewer] Failed to rename comparison:", err);
      }
    },
    [service, email, current.folder, current.id, onMoved],
  );
}
