// A project's comparison opened from the list, shown by the results viewer.
import type { NativeAzureBlobService } from "../../../services/nativeAzureBlobService";
import { ComparisonViewer } from "../../results";
import type { Project } from "../projects";
import { formatProjectDate } from "../projects";
import { Modal } from "./Modal";

/** What the results viewer receives for a project opened from the list. */
export interface StoredComparison {
  status: "success";
  api_version: "v1";
  comparison_id: string;
  blob_prefix: string;
}

export function comparisonOf(project: Project): StoredComparison {
  return { status: "success", api_version: "v1", comparison_id: project.comparisonId, blob_prefix: project.blobPrefix };
}

export function DetailsWindow({
  project,
  response,
  service,
  email,
  onClose,
}: {
  project: Project;
  response: StoredComparison | null | undefined;
  service: NativeAzureBlobService | null;
  email: string;
  onClose: () => void;
}) {
  return (
    <Modal label="Comparison Details" onClose={onClose} className="h-[85vh] w-[90vw] max-w-[1200px]">
      <div className="flex items-center justify-between border-b border-neutral-200 px-6 py-4 dark:border-neutral-800">
        <div>
          <h2 className="text-lg font-semibold">Comparison Details</h2>
          <p className="text-sm text-[#8E8E93]">
            {project.comparisonId} • {formatProjectDate(project.lastModified)}
          </p>
        </div>
        <button type="button" aria-label="Close details" onClick={onClose} className="text-xl text-[#8E8E93]">
          ×
        </button>
      </div>
      <div className="flex-1 overflow-auto p-6 text-sm" data-viewer-slot="">
        {response === undefined && <p className="text-center text-[#8E8E93]">Loading comparison data...</p>}
        {(response === null || (response && !service)) && <p className="text-center text-[#8E8E93]">No comparison data available</p>}
        {response && service && <ComparisonViewer comparisonResponse={response} blobService={service} userEmail={email} onClose={onClose} />}
      </div>
      <div className="flex justify-end border-t border-neutral-200 px-6 py-3 dark:border-neutral-800">
        <button type="button" onClick={onClose} className="rounded-md border border-neutral-300 px-4 py-2 text-sm dark:border-neutral-700">
          Close
        </button>
      </div>
    </Modal>
  );
}
