// The frame of the results tab: the viewer inside it when a comparison is there, else the way
// back to the comparison step.
import type { ReactNode } from "react";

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
