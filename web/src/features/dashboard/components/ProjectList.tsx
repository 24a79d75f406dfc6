// The right column of the home tab: the heading, then the spinner, the empty text or the rows,
// five at first and five more per "Load more".
import { useEffect, useState } from "react";
import { kProjectListLimit, type Project } from "../projects";
import type { ProjectsState } from "../useProjects";
import { DeleteDialog } from "./DeleteDialog";
import { ProjectRow } from "./ProjectRow";

const kPageSize = 5;

export interface ProjectListProps {
  state: ProjectsState;
  onNewProject: () => void;
  onDetails: (project: Project) => void;
}

export function ProjectList({ state, onNewProject, onDetails }: ProjectListProps) {
  const { projects, loading, deleting } = state;
  const [visible, setVisible] = useState(kPageSize);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Project | null>(null);

  useEffect(() => {
    if (menuFor === null) return;
    const close = () => setMenuFor(null);
    document.addEventListener("click", close);
    return () => document.removeEventListener("click", close);
  }, [menuFor]);

  const shown = projects.slice(0, Math.min(visible, kProjectListLimit));
  const remaining = Math.min(projects.length - shown.length, kPageSize);

  return (
    <section className="flex flex-1 flex-col rounded-xl border border-neutral-200 bg-white p-6 dark:border-neutral-800 dark:bg-neutral-900">
      <div className="mb-4 flex items-center justify-between">
        <h2 className="text-lg font-semibold">Projects</h2>
        <button type="button" onClick={onNewProject} className="rounded-md bg-[#AE2535] px-4 py-2 text-sm text-white">
          New project
        </button>
      </div>
      {loading ? (
        <div className="flex flex-1 items-center justify-center gap-3 py-12 text-sm text-[#8E8E93]">
          <span className="h-5 w-5 animate-spin rounded-full border-2 border-neutral-300 border-t-[#AE2535]" aria-hidden="true" />
          Loading comparisons...
        </div>
      ) : projects.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center py-12 text-center">
          <p className="font-medium">No comparisons yet</p>
          <p className="mt-1 text-sm text-[#8E8E93]">Click "New project" to create your first comparison</p>
        </div>
      ) : (
        <>
          <ul>
            {shown.map((project) => (
              <ProjectRow
                key={project.blobPrefix}
                project={project}
                dimmed={deleting.has(project.blobPrefix)}
                menuOpen={menuFor === project.blobPrefix}
                onToggleMenu={() => setMenuFor((open) => (open === project.blobPrefix ? null : project.blobPrefix))}
                onDetails={() => onDetails(project)}
                onRename={(typed) => state.rename(project, typed)}
                onDelete={() => {
                  setMenuFor(null);
                  setConfirming(project);
                }}
              />
            ))}
          </ul>
          {remaining > 0 && (
            <button type="button" onClick={() => setVisible((n) => n + kPageSize)} className="mt-4 self-center text-sm text-[#AE2535] dark:text-[#E45A6A]">
              Load more ({remaining} remaining)
            </button>
          )}
        </>
      )}
      {confirming && (
        <DeleteDialog
          name={confirming.comparisonId}
          onCancel={() => setConfirming(null)}
          onConfirm={() => {
            const project = confirming;
            setConfirming(null);
            void state.remove(project);
          }}
        />
      )}
    </section>
  );
}
