// Asking the backend for a comparison of the chosen design and capture, and holding its reply.
import { useEffect, useRef, useState } from "react";
import { logger } from "../../lib/logger";
import { backendRequest } from "../../services/backendApi";
import { oauthBearerTokenService } from "../../services/oauthBearerTokenService";
import { trackComparison, trackError } from "../../services/telemetry";
import type { NativeAzureBlobService } from "../../services/nativeAzureBlobService";
import { errorText } from "../../services/withRetry";
import {
  fromLegacy,
  isCurrentReply,
  kCurrentKey,
  kLegacyKey,
  readHeld,
  writeHeld,
  type CompareItemsResponse,
} from "./comparisonStore";
import { compareQuery, comparisonErrorText, fileNameOf } from "./request";

interface Inputs {
  email: string | null | undefined;
  designPath: string | null;
  capturePath: string | null;
  service: NativeAzureBlobService | null;
  onNavigateToResults: (reply: CompareItemsResponse) => void;
}

export function useComparison(inputs: Inputs) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [current, setCurrent] = useState<unknown>(() => readHeld(kCurrentKey));
  const [legacy, setLegacy] = useState<unknown>(() => readHeld(kLegacyKey));
  const latest = useRef(inputs);
  latest.current = inputs;

  useEffect(() => writeHeld(kCurrentKey, current), [current]);
  useEffect(() => writeHeld(kLegacyKey, legacy), [legacy]);

  const compare = async (name: string) => {
    const { email, designPath, capturePath, service, onNavigateToResults } = latest.current;
    if (!designPath || !capturePath) {
      setError("Please select both a Figma image and a Web Capture image before comparing.");
      return;
    }
    if (!email) {
      setError("User email not available. Please ensure you are logged in.");
      return;
    }
    if (!service) {
      setError("Blob service not initialized. Please try again.");
      return;
    }
    setBusy(true);
    setError("");
    setCurrent(null);
    setLegacy(null);
    // Written at once as well, so a reload during the request shows no stale result.
    writeHeld(kCurrentKey, null);
    writeHeld(kLegacyKey, null);
    const start = Date.now();
    try {
      let token: string;
      try {
        token = await oauthBearerTokenService.getBearerToken();
      } catch (err) {
        setError(
          `Authentication failed.\n\nYour session may have expired. Please log out and log in again.\n\nDetails: ${errorText(err)}`,
        );
        return;
      }
      try {
        const path = compareQuery({ designPath, capturePath, email, name });
        const response = await backendRequest({ method: "POST", path, token, noContentType: true });
        const body = response.body;
        const reply = body === undefined || body === null || body === "" ? response : body;
        if (isCurrentReply(reply)) {
          setCurrent(reply);
          writeHeld(kCurrentKey, reply);
          onNavigateToResults(reply);
        } else {
          setLegacy(reply);
          writeHeld(kLegacyKey, reply);
          onNavigateToResults(fromLegacy(reply));
        }
        trackComparison(fileNameOf(designPath), fileNameOf(capturePath), Date.now() - start).catch(() => {});
      } catch (err) {
        trackError(err instanceof Error ? err : new Error(errorText(err)), "layout_comparison").catch(() => {});
        logger.error("Layout comparison failed:", err);
        setError(comparisonErrorText(err));
      }
    } finally {
      setBusy(false);
    }
  };

  return { compare, busy, error, holdsReply: current !== null || legacy !== null };
}
