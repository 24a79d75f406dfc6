// The current extraction: its state, address, start and duration, error, and extracted images.
import { extractedImages } from "./extraction";
import type { ExtractionRecord } from "./useExtraction";

const kShownImages = 5;

function badge(record: ExtractionRecord): string {
  if (record.error) return "ERROR";
  if (record.responseData !== undefined) return "SUCCESS";
  return "PROCESSING";
}

export function LatestExtraction({ record }: { record: ExtractionRecord | null }) {
  if (!record) return null;
  const images = record.responseData !== undefined ? extractedImages(record.responseData).slice(0, kShownImages) : null;
  return (
    <section aria-label="Latest Extraction" className="mt-6 rounded-xl border border-neutral-200 p-4 dark:border-neutral-800">
      <div className="flex items-center gap-2">
        <h3 className="font-semibold">Latest Extraction</h3>
        <span className="rounded bg-neutral-100 px-1.5 py-0.5 text-xs font-semibold dark:bg-neutral-800">{badge(record)}</span>
      </div>
      <p className="mt-2 truncate text-sm">{record.figmaUrl}</p>
      <p className="text-xs text-[#8E8E93]">
        {record.timestamp.toLocaleString()}
        {record.duration !== undefined && ` • ${record.duration} ms`}
      </p>
      {record.error && <p className="mt-2 text-sm text-red-600">{record.error}</p>}
      {images && (
        <div className="mt-4">
          <h4 className="mb-2 text-sm font-semibold">Extracted Images</h4>
          {images.length === 0 ? (
            <p className="text-sm text-[#8E8E93]">No Frames detected in shared file</p>
          ) : (
            <ul className="grid grid-cols-5 gap-3">
              {images.map((url, i) => (
                <li key={url} className="text-xs">
                  <img src={url} alt={`Frame ${i + 1}`} className="h-20 w-full object-cover object-left-top" />
                  <p>Frame {i + 1}</p>
                  <p className="text-[#8E8E93]">Extracted</p>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
