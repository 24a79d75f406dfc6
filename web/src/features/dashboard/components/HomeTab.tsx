// The home tab: the summary column at the left (40 % of the width) and the project list.
import { ProjectList, type ProjectListProps } from "./ProjectList";

export function HomeTab({ state, onNewProject, onDetails }: ProjectListProps) {
  return (
    <div className="flex flex-1 gap-6 p-8">
      <div className="flex w-2/5 flex-col gap-6">
        <section className="rounded-xl border border-neutral-200 bg-white p-6 dark:border-neutral-800 dark:bg-neutral-900">
          <h2 className="text-sm text-[#8E8E93]">Total projects</h2>
          <p className="mt-2 text-3xl font-semibold">
            <span data-project-count="">{state.loading ? "..." : state.projects.length}</span>
            <span className="ml-1 text-sm font-normal text-[#8E8E93]">/month</span>
          </p>
        </section>
        <section className="rounded-xl border border-neutral-200 bg-white p-6 dark:border-neutral-800 dark:bg-neutral-900">
          <h2 className="font-semibold">AI Test</h2>
          <p className="mt-1 text-sm text-[#8E8E93]">New testing features coming soon.</p>
        </section>
      </div>
      <ProjectList state={state} onNewProject={onNewProject} onDetails={onDetails} />
    </div>
  );
}
