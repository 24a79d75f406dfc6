// The project list's state: the first load 500 ms after the storage facade exists, reloads,
// and the rename and delete actions that change the shown list in place.
import { useCallback, useEffect, useRef, useState } from "react";
import type { NativeAzureBlobService } from "../../services/nativeAzureBlobService";
import { NativeAzureBlobLogger } from "../../services/storageLogger";
import { logger } from "../../lib/logger";
import { checkNewName, deleteProject, loadProjects, renameProject, RenameRefused, type Project } from "./projects";

const kStartDelayMs = 500;

export type RenameResult = { done: true } | { done: false; refusal: string };

export interface ProjectsState {
  projects: Project[];
  loading: boolean;
  deleting: ReadonlySet<string>;
  /** Reloads the list; `fresh` bypasses the facade's listing cache. */
  reload: (fresh: boolean) => Promise<void>;
  rename: (project: Project, typed: string) => Promise<RenameResult>;
  remove: (project: Project) => Promise<void>;
}

export function useProjects(service: NativeAzureBlobService | null, email: string | null): ProjectsState {
  const [projects, setProjects] = useState<Project[]>([]);
  const [loading, setLoading] = useState(true);
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(new Set());
  const started = useRef(false);

  const reload = useCallback(
    async (fresh: boolean) => {
      if (!service || !email) return;
      setLoading(true);
      try {
        setProjects(await loadProjects(service, email, fresh));
      } catch (err) {
        NativeAzureBlobLogger.error("Failed to load comparison folders:", err);
        setProjects([]);
      } finally {
        setLoading(false);
      }
    },
    [service, email],
  );

  useEffect(() => {
    if (!service || started.current) return;
    started.current = true;
    const timer = setTimeout(() => void reload(true), kStartDelayMs);
    return () => {
      clearTimeout(timer);
      started.current = false;
    };
  }, [service, reload]);

  const rename = useCallback(
    async (project: Project, typed: string): Promise<RenameResult> => {
      const check = checkNewName(typed, project.comparisonId);
      if (check.kind === "unchanged") return { done: true };
      if (check.kind === "refused") return { done: false, refusal: check.reason };
      if (!service || !email) return { done: true };
      try {
        const renamed = await renameProject(service, email, project, check.name);
        setProjects((list) => list.map((p) => (p.blobPrefix === project.blobPrefix ? renamed : p)));
      } catch (err) {
        if (err instanceof RenameRefused) return { done: false, refusal: err.message };
        logger.error("[DashboardNew] Failed to rename project:", err);
      }
      return { done: true };
    },
    [service, email],
  );

  const remove = useCallback(
    async (project: Project) => {
      if (!service) return;
      setDeleting((set) => new Set(set).add(project.blobPrefix));
      try {
        await deleteProject(service, project);
        setProjects((list) => list.filter((p) => p.blobPrefix !== project.blobPrefix));
      } catch (err) {
        logger.error("[DashboardNew] Failed to delete project:", err);
      } finally {
        setDeleting((set) => {
          const next = new Set(set);
          next.delete(project.blobPrefix);
          return next;
        });
      }
    },
    [service],
  );

  return { projects, loading, deleting, reload, rename, remove };
}
