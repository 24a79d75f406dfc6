// One capture at a time: the native capture, the upload of the PNG and then of the properties
// file, the removal of each local file once it is stored, and the library reloaded to select it.
import { useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { trackError, trackWebCapture } from "../../services/telemetry";
import {
  captureParams,
  engineFor,
  launchLine,
  messageOf,
  normaliseAddress,
  successLines,
  uploadToWebExtracts,
  type CaptureResult,
} from "./capture";

export const kSettleMs = 1000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface Inputs {
  email: string | null | undefined;
  width: number | null;
  height: number | null;
  /** Reloads the library past its cache and selects the newest capture. */
  reloadAndSelect: () => Promise<void>;
}

async function deleteLocal(path: string): Promise<string | null> {
  try {
    return await invoke<string>("delete_local_file", { filePath: path });
  } catch {
    // A file that cannot be removed stays in the capture folder; nothing else depends on it.
    return null;
  }
}

export function useCapture(inputs: Inputs) {
  const [capturing, setCapturing] = useState(false);
  const [status, setStatus] = useState("");
  const [marker, setMarker] = useState("");
  const running = useRef(false);
  const latest = useRef(inputs);
  latest.current = inputs;

  const storeAndClean = async (result: CaptureResult, lines: string[]) => {
    const { email } = latest.current;
    const say = (...more: string[]) => {
      lines.push(...more);
      setStatus(lines.join("\n"));
    };
    const png = result.snapshot_path as string;
    say("", "📤 Uploading screenshot to Azure Blob Storage...", `   Path: ${png}`);
    try {
      say(`✅ ${await uploadToWebExtracts(png, email)}`);
    } catch (err) {
      say(`⚠️ Upload failed: ${messageOf(err)}`);
      return false;
    }
    if (result.properties_path) {
      const props = result.properties_path;
      say("", "📋 Uploading page properties to Azure Blob Storage...", `   Path: ${props}`);
      try {
        say(`✅ ${await uploadToWebExtracts(props, email)}`);
        if ((await deleteLocal(props)) !== null) say("🧹 Local properties file cleaned up");
      } catch (err) {
        say(`⚠️ Properties upload failed (non-fatal): ${messageOf(err)}`);
      }
    }
    const removed = await deleteLocal(png);
    if (removed !== null) say(`🧹 ${removed}`);
    return true;
  };

  const capture = async (typed: string, trigger: "button" | "enter") => {
    if (running.current) return;
    const trimmed = typed.trim();
    if (!trimmed) {
      setStatus("❌ Error: Please enter a URL");
      // Shown in the panel even before a first capture, so the key press is answered.
      setMarker((m) => m || "empty-address");
      return;
    }
    const { email, width, height } = latest.current;
    const engine = engineFor(trigger);
    running.current = true;
    setCapturing(true);
    setStatus(launchLine(engine.label, width, height));
    const start = Date.now();
    const url = normaliseAddress(trimmed);
    setMarker(engine.command);
    try {
      const result = await invoke<CaptureResult>(engine.command, { params: captureParams(url, email, width, height) });
      if (result?.success && result.snapshot_path) {
        const lines = successLines(result);
        setStatus(lines.join("\n"));
        trackWebCapture(url, true, Date.now() - start).catch(() => {});
        if (!(await storeAndClean(result, lines))) return;
        await sleep(kSettleMs);
        await latest.current.reloadAndSelect();
        setMarker("");
        setStatus("");
      } else {
        setStatus(`❌ Capture failed: ${result?.error || "Unknown error"}`);
        trackWebCapture(url, false, Date.now() - start).catch(() => {});
      }
    } catch (err) {
      setStatus(`❌ Error: ${messageOf(err)}`);
      trackWebCapture(trimmed, false, Date.now() - start).catch(() => {});
      trackError(err instanceof Error ? err : new Error(messageOf(err)), "web_capture").catch(() => {});
    } finally {
      running.current = false;
      setCapturing(false);
    }
  };

  return { capture, capturing, status, marker };
}
