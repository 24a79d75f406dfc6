// The frames of the step tabs and of the results tab. The step components come with their own
// features; until then each step tab shows its empty frame.
import type { ReactNode } from "react";
import type { TabId } from "../tabs";

// Where each step's own way back leads, so the frame can be left before the step exists.
const kBackFrom: Partial<Record<TabId, TabId>> = {
  figma: "home",
  "web-capture": "figma",
  "layout-comparison": "web-capture",
};

export function StepFrame({ tab, onNavigate }: { tab: TabId; onNavigate: (tab: TabId) => void }) {
  const back = kBackFrom[tab];
  return (
    <div className="flex flex-1 flex-col p-8">
      {back && (
        <button type="button" onClick={() => onNavigate(back)} className="mb-4 self-start text-sm text-[#8E8E93] hover:underline">
          ← Back
        </button>
      )}
      <div data-step-slot={tab} className="flex-1 rounded-xl border border-dashed border-neutral-200 dark:border-neutral-800" />
    </div>
  );
}

export function ResultsFrame({
  hasResponse,
  onBackToCompare,
  children,
}: {
  hasResponse: boolean;
  onBackToCompare: () => void;
  children?: ReactNode;
}) {
  if (!hasResponse) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-4 p-8">
        <p className="text-[#8E8E93]">No comparison results available</p>
        <button type="button" onClick={onBackToCompare} className="rounded-md bg-[#AE2535] px-4 py-2 text-sm text-white">
          Go to Compare
        </button>
      </div>
    );
  }
  return (
    <div className="flex flex-1 flex-col p-8">
      <button type="button" onClick={onBackToCompare} className="mb-4 self-start text-sm text-[#AE2535] dark:text-[#E45A6A]">
        Back to Compare
      </button>
      <div data-viewer-slot="" className="flex-1">
        {children}
      </div>
    </div>
  );
}
