// How a design file reaches the backend: shared with the deployment's design account, then its
// frame link pasted here. Shown as a window and, for an empty library, inline.
import { useEffect, useState } from "react";
import { DESIGN_TOOL_CONFIG } from "../../config/designTool";
import { logger } from "../../lib/logger";
import { Modal } from "../dashboard";

export const kCopiedMs = 2000;

// The clipboard API needs a secure context; the older command still works in a plain page.
async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    document.body.appendChild(field);
    field.select();
    const copied = document.execCommand?.("copy");
    field.remove();
    if (!copied) logger.error("Could not copy the sharing address to the clipboard");
  }
}

export function ShareEmailButton({ feedback = false }: { feedback?: boolean }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), kCopiedMs);
    return () => clearTimeout(timer);
  }, [copied]);
  const email = DESIGN_TOOL_CONFIG.SHARE_EMAIL;
  return (
    <button
      type="button"
      title="Click to copy email"
      onClick={() => {
        void copyText(email);
        if (feedback) setCopied(true);
      }}
      className="rounded bg-neutral-100 px-2 py-0.5 font-mono text-xs dark:bg-neutral-800"
    >
      {copied ? "Copied!" : email}
    </button>
  );
}

export function SharingSteps({ feedback = false }: { feedback?: boolean }) {
  return (
    <ol className="grid grid-cols-3 gap-4 text-sm">
      <li className="space-y-2">
        <h4 className="font-semibold">Share the file in Figma</h4>
        <p className="text-[#8E8E93]">Open your project in Figma, click "Share" and add the email:</p>
        <ShareEmailButton feedback={feedback} />
      </li>
      <li className="space-y-2">
        <h4 className="font-semibold">Copy the frame link</h4>
        <p className="text-[#8E8E93]">Right-click the frame you want to import and select "Copy link to selection".</p>
      </li>
      <li className="space-y-2">
        <h4 className="font-semibold">Paste the link here</h4>
        <p className="text-[#8E8E93]">Paste the link in the field above and we'll do the rest.</p>
      </li>
    </ol>
  );
}

export function SharingHelpWindow({ onClose }: { onClose: () => void }) {
  return (
    <Modal label="How to share a Figma link?" onClose={onClose} className="w-[48rem] p-6">
      <div className="mb-4 flex items-center justify-between">
        <h2 className="text-lg font-semibold">How to share a Figma link?</h2>
        <button type="button" aria-label="Close" onClick={onClose}>
          ✕
        </button>
      </div>
      <SharingSteps feedback />
    </Modal>
  );
}
