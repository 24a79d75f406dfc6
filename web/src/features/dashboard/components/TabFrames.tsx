// The frame of the results tab. The results viewer comes with its own feature; until then the
// tab shows its empty frame.

export function ResultsFrame({
  hasResponse,
  onBackToCompare,
}: {
  hasResponse: boolean;
  onBackToCompare: () => void;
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
      <div data-viewer-slot="" className="flex-1 rounded-xl border border-dashed border-neutral-200 dark:border-neutral-800" />
    </div>
  );
}
