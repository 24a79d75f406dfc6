// The update notice: asks the updater 3 s after each page load and every 4 hours whether a newer
// version is offered, shows a card in the bottom-right corner when one is, and on "Update Now"
// downloads and installs it with progress, then restarts the application.
//
// The bar shows the share of the download received against the whole length the download
// announced, so it is full only when the last byte is in.
//
// The card is placed with classes only: the style sheet hides elements whose inline style is
// fixed to the bottom of the window.
import { useCallback, useEffect, useState } from "react";
import { logger } from "../../lib/logger";
import { Channel, invoke } from "../../shell/bridge";

export const kFirstCheckDelayMs = 3000;
export const kCheckIntervalMs = 14400000;
const kBytesPerMegabyte = 1048576;

type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

// Without an announced length the bar follows 10 % per megabyte but stops here until the
// download reports that it finished: a full bar would claim an end nobody knows yet.
const kUnknownLengthCeilingPercent = 90;

interface DownloadProgress {
  received: number;
  total: number | null;  // the announced length, when the download gave one
  finished: boolean;
}

const kNoProgress: DownloadProgress = { received: 0, total: null, finished: false };

// The bar's filled width in percent, from 0 to 100.
function progressPercent({ received, total, finished }: DownloadProgress): number {
  if (finished) return 100;
  if (total) return Math.min((received / total) * 100, 100);
  return Math.min((received / kBytesPerMegabyte) * 10, kUnknownLengthCeilingPercent);
}

function withEvent(progress: DownloadProgress, message: DownloadEvent): DownloadProgress {
  switch (message.event) {
    case "Started": {
      const length = message.data?.contentLength;
      return { ...progress, total: typeof length === "number" && length > 0 ? length : null };
    }
    case "Progress":
      return { ...progress, received: progress.received + message.data.chunkLength };
    case "Finished":
      return { ...progress, finished: true };
    default:
      return progress;
  }
}

interface UpdateRecord {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: unknown;
}

interface OfferedUpdate {
  version: string;
  date?: string | null;
  body?: string | null;
}


function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function DownloadGlyph() {
  return (
    <svg className="h-6 w-6" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path strokeLinecap="round" strokeLinejoin="round" d="M12 4v11m0 0l-4-4m4 4l4-4M4 17v2a1 1 0 001 1h14a1 1 0 001-1v-2" />
    </svg>
  );
}

function CloseGlyph() {
  return (
    <svg className="h-5 w-5" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path strokeLinecap="round" strokeLinejoin="round" d="M6 6l12 12M18 6L6 18" />
    </svg>
  );
}

export function UpdateNotification() {
  const [update, setUpdate] = useState<OfferedUpdate | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress>(kNoProgress);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const check = useCallback(async () => {
    setError(null);
    try {
      const result = await invoke<UpdateRecord | null>("plugin:updater|check", {});
      if (result) {
        setUpdate({ version: result.version, date: result.date, body: result.body });
        setDismissed(false);
      }
    } catch (err) {
      logger.error("Failed to check for updates:", messageOf(err));
    }
  }, []);

  useEffect(() => {
    const first = setTimeout(() => void check(), kFirstCheckDelayMs);
    const every = setInterval(() => void check(), kCheckIntervalMs);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [check]);

  const updateNow = async () => {
    setDownloading(true);
    setError(null);
    setProgress(kNoProgress);
    let channel: Channel<DownloadEvent> | null = null;
    try {
      const fresh = await invoke<UpdateRecord | null>("plugin:updater|check", {});
      if (!fresh) throw new Error("Update no longer available");
      channel = new Channel<DownloadEvent>();
      channel.onmessage = (message) => {
        setProgress((current) => withEvent(current, message));
      };
      await invoke("plugin:updater|download_and_install", { onEvent: channel, rid: fresh.rid });
      setDownloading(false);
      setInstalling(true);
      await invoke("plugin:process|restart");
    } catch (err) {
      const message = messageOf(err);
      logger.error("Failed to download/install update:", message);
      setError(message);
      setDownloading(false);
      setInstalling(false);
    } finally {
      channel?.close();
    }
  };

  if (!update || dismissed) return null;

  const megabytes = progress.received / kBytesPerMegabyte;
  const barPercent = progressPercent(progress);

  return (
    <div
      role="dialog"
      aria-label="Update Available"
      className="fixed bottom-4 right-4 z-50 w-[calc(100%-2rem)] max-w-md rounded-2xl border border-purple-400/30 bg-linear-to-r from-violet-600 to-purple-600 p-5 text-white shadow-2xl"
    >
      <div className="flex items-start gap-3">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-white/20">
          <DownloadGlyph />
        </div>
        <div className="min-w-0 flex-1">
          <h3 className="text-base font-semibold text-white">Update Available</h3>
          <p className="text-sm text-purple-100">{"Version " + update.version}</p>
        </div>
        <button
          type="button"
          aria-label="Close"
          onClick={() => setDismissed(true)}
          className="rounded-md p-1 text-purple-100 transition-colors hover:bg-white/10 hover:text-white"
        >
          <CloseGlyph />
        </button>
      </div>

      {update.body ? (
        <p data-testid="update-notes" className="mt-3 line-clamp-3 text-sm text-purple-100">
          {update.body}
        </p>
      ) : null}

      {error ? (
        <p role="alert" className="mt-3 rounded-lg bg-red-500/20 px-3 py-2 text-sm text-red-200">
          {error}
        </p>
      ) : null}

      {downloading ? (
        <div className="mt-4">
          <div className="h-2 w-full overflow-hidden rounded-full bg-white/20">
            <div
              data-testid="update-progress"
              className="h-full rounded-full bg-white transition-all duration-300"
              style={{ width: `${barPercent}%` }}
            />
          </div>
          <p className="mt-2 text-xs text-purple-100">{`Downloading... ${megabytes.toFixed(1)} MB`}</p>
        </div>
      ) : null}

      <div className="mt-4">
        {downloading ? (
          <p className="text-center text-sm text-purple-100">Downloading update...</p>
        ) : installing ? (
          <p className="text-center text-sm text-purple-100">Installing... App will restart</p>
        ) : (
          <div className="flex gap-3">
            <button
              type="button"
              onClick={() => setDismissed(true)}
              className="flex-1 rounded-lg bg-white/20 px-4 py-2 text-sm font-medium text-white transition-colors hover:bg-white/30"
            >
              Later
            </button>
            <button
              type="button"
              onClick={() => void updateNow()}
              className="flex-1 rounded-lg bg-white px-4 py-2 text-sm font-semibold text-[#AE2535] transition-colors hover:bg-[#F9F9F9]"
            >
              Update Now
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
