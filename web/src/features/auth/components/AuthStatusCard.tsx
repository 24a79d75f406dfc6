// The one card of the sign-in pages: loading, working (with a spinner), done or failed.
import type { ReactNode } from "react";
import type { CompletionView } from "../useCompletion";

export type StatusKind = "loading" | "working" | "success" | "failure";

const kMarks: Record<StatusKind, ReactNode> = {
  loading: null,
  working: <div role="status" aria-label="Working" className="mx-auto mb-4 h-10 w-10 animate-spin rounded-full border-4 border-[#EAEAF6] border-t-[#AE2535]" />,
  success: <p aria-hidden="true" className="mb-4 text-4xl text-[#14AE5C]">✓</p>,
  failure: <p aria-hidden="true" className="mb-4 text-4xl text-[#900B09]">✗</p>,
};

export function AuthStatusCard({
  kind,
  title,
  text,
  action,
}: {
  kind: StatusKind;
  title: string;
  text?: string;
  action?: { label: string; onClick: () => void };
}) {
  return (
    <div className="flex min-h-screen items-center justify-center bg-[#F9F9F9] p-6 dark:bg-[#0a0a0a]">
      <section className="w-full max-w-md rounded-[20px] border border-[#EAEAF6] bg-[#FCFCFF] p-8 text-center dark:border-neutral-800 dark:bg-neutral-900">
        {kMarks[kind]}
        <h1 className="mb-2 text-xl">{title}</h1>
        {text !== undefined && <p className="text-[#8E8E93]">{text}</p>}
        {action && (
          <button
            type="button"
            onClick={action.onClick}
            className="mt-6 w-full rounded-lg bg-[#AE2535] px-4 py-3 text-[#F3F3F6] hover:opacity-90"
          >
            {action.label}
          </button>
        )}
      </section>
    </div>
  );
}

export interface CompletionTexts {
  working: { title: string; text: string };
  success: { title: string; text: string };
  failure: { title: string; action: string };
}

/** The card for each view of a page that completes a sign-in; failing, it offers the way back to "/". */
export function CompletionCard({ view, texts, onReturn }: { view: CompletionView; texts: CompletionTexts; onReturn: () => void }) {
  switch (view.kind) {
    case "loading":
      return <AuthStatusCard kind="loading" title="Loading..." />;
    case "working":
      return <AuthStatusCard kind="working" {...texts.working} />;
    case "success":
      return <AuthStatusCard kind="success" {...texts.success} />;
    case "failure":
      return (
        <AuthStatusCard
          kind="failure"
          title={texts.failure.title}
          text={view.message}
          action={{ label: texts.failure.action, onClick: onReturn }}
        />
      );
  }
}
