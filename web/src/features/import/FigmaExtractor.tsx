// Step 1 of the workflow: import a design frame through the backend, and choose one from the
// user's frame library as the design to compare against.
import { useState } from "react";
import { useImageLibrary, useStorageFacade } from "../../services/useImageLibrary";
import { BusyButton, Spinner, StepFooter } from "../dashboard";
import { ConnectionModal } from "./ConnectionModal";
import { ErrorLogPanel } from "./ErrorLogPanel";
import { useErrorLog } from "./errorLog";
import { FrameLibrary, useFrameChoice } from "./FrameLibrary";
import { LatestExtraction } from "./LatestExtraction";
import { ShareEmailButton, SharingHelpWindow } from "./SharingHelp";
import { useBearerToken, type TokenStatus } from "./useBearerToken";
import { useExtraction } from "./useExtraction";

export interface FigmaExtractorProps {
  userEmail?: string | null;
  onNavigateBack: () => void;
  onNavigateNext: () => void;
  onLoginRequired?: () => void;
}

function TokenStatusLine({ status, onRetry }: { status: TokenStatus; onRetry: () => void }) {
  if (status === "loading") {
    return (
      <p className="flex items-center gap-2 text-xs text-[#8E8E93]">
        <Spinner /> Authenticating...
      </p>
    );
  }
  if (status === "error") {
    return (
      <p className="text-xs text-red-600">
        Auth error{" "}
        <button type="button" className="underline" onClick={onRetry}>
          Retry
        </button>
      </p>
    );
  }
  return null;
}

export function FigmaExtractor({ userEmail, onNavigateBack, onNavigateNext, onLoginRequired }: FigmaExtractorProps) {
  const [address, setAddress] = useState("");
  const [helpOpen, setHelpOpen] = useState(false);
  const log = useErrorLog();
  const bearer = useBearerToken(userEmail);
  const service = useStorageFacade(userEmail);
  const library = useImageLibrary(service, "figma-extracts", true);
  const choice = useFrameChoice();
  const flow = useExtraction({
    email: userEmail,
    token: bearer.token,
    log,
    reloadLibrary: library.load,
    onLoginRequired,
    setAddress,
  });
  const { connection } = flow;
  const canImport = !flow.extracting && bearer.status === "success" && address.trim() !== "";

  return (
    <div className="mx-auto w-full max-w-5xl p-8" data-step="figma">
      <ErrorLogPanel log={log} />
      <ConnectionModal
        dialog={connection.dialog}
        polling={connection.polling}
        onCancel={connection.cancel}
        onOpenAgain={flow.openBrowserAgain}
      />
      <p className="flex items-center gap-2 text-sm">
        Share your Figma with <ShareEmailButton /> and paste link here
      </p>
      {bearer.status !== "success" && <TokenStatusLine status={bearer.status} onRetry={() => void bearer.retry()} />}
      <div className="mt-4 flex gap-2">
        <input
          type="url"
          aria-label="Figma frame link"
          value={address}
          placeholder="https://www.figma.com/design/..."
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void flow.extract(address);
          }}
          className="flex-1 rounded-md border border-neutral-300 px-3 py-2 text-sm dark:border-neutral-700 dark:bg-neutral-900"
        />
        <BusyButton
          busy={flow.extracting}
          disabled={!canImport}
          onClick={() => void flow.extract(address)}
          idle="Import Figma Frame"
          working="Extracting..."
        />
      </div>
      <button type="button" onClick={() => setHelpOpen(true)} className="mt-2 text-xs text-[#AE2535] underline dark:text-[#E45A6A]">
        How to share a Figma link?
      </button>
      {helpOpen && <SharingHelpWindow onClose={() => setHelpOpen(false)} />}
      <LatestExtraction record={flow.record} />
      <FrameLibrary
        items={library.items}
        loading={library.loading}
        error={library.error}
        chosen={choice.chosen}
        onChoose={(item) => void choice.choose(item)}
      />
      <StepFooter onBack={onNavigateBack} onNext={onNavigateNext} nextEnabled={choice.chosen !== null} />
    </div>
  );
}
