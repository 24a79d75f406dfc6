import { Modal } from "./Modal";

export function DeleteDialog({ name, onCancel, onConfirm }: { name: string; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Modal label="Delete Project" onClose={onCancel} className="w-[420px] p-6">
      <h2 className="mb-3 text-lg font-semibold">Delete Project</h2>
      <p className="mb-6 text-sm text-[#555] dark:text-neutral-300">
        Are you sure you want to delete “{name}”?
        <br />
        This action cannot be undone.
      </p>
      <div className="flex justify-end gap-3">
        <button type="button" onClick={onCancel} className="rounded-md border border-neutral-300 px-4 py-2 text-sm dark:border-neutral-700">
          Cancel
        </button>
        <button type="button" onClick={onConfirm} className="rounded-md bg-[#AE2535] px-4 py-2 text-sm text-white">
          Delete
        </button>
      </div>
    </Modal>
  );
}
