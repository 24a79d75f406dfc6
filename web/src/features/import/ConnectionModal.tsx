// The design-tool connection window: what is awaited, and a way to open the browser again.
import { Modal, Spinner } from "../dashboard";
import type { ConnectionWindow } from "./connection";

const kHints = [
  "A browser window should have opened automatically",
  "Sign in with your Figma account",
  "Grant access when prompted",
  "Return to this app when done",
];

export function ConnectionModal({
  dialog,
  polling,
  onCancel,
  onOpenAgain,
}: {
  dialog: ConnectionWindow;
  polling: boolean;
  onCancel: () => void;
  onOpenAgain: () => void;
}) {
  if (!dialog.open) return null;
  const connect = dialog.mode === "connect";
  const title = connect ? "Connect to Figma" : "Reconnect to Figma";
  return (
    <Modal label={title} onClose={() => {}} className="w-[28rem] p-6">
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="text-sm text-[#8E8E93]">{connect ? "First-time setup" : "Session expired"}</p>
      <p className="mt-4 text-sm">{dialog.message}</p>
      <div className="mt-4 flex items-center gap-3 rounded-lg bg-neutral-100 p-3 text-sm dark:bg-neutral-800" role="status">
        {polling && <Spinner />}
        <div>
          <p className="font-medium">{polling ? "Waiting for authentication..." : "Browser opened"}</p>
          <p className="text-[#8E8E93]">{polling ? "Complete the sign-in in your browser" : "Sign in to Figma when prompted"}</p>
        </div>
      </div>
      <ul className="mt-4 space-y-1 text-xs text-[#8E8E93]">
        {kHints.map((hint) => (
          <li key={hint}>• {hint}</li>
        ))}
      </ul>
      <div className="mt-6 flex justify-end gap-2">
        <button type="button" onClick={onCancel} className="rounded-md border border-neutral-300 px-4 py-2 text-sm dark:border-neutral-700">
          Cancel
        </button>
        {dialog.authUrl && (
          <button type="button" onClick={onOpenAgain} className="rounded-md bg-[#AE2535] px-4 py-2 text-sm text-white">
            Open Browser Again
          </button>
        )}
      </div>
    </Modal>
  );
}
