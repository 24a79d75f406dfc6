// The fix-suggestion request of the viewer: busy flag, suggestion and error, cleared on every new
// selection so a late answer never shows under another element.
import { useCallback, useRef, useState } from "react";
import { requestFix, type FixRequest } from "./fixPrompt";

export function useFixPrompt() {
  const [busy, setBusy] = useState(false);
  const [prompt, setPrompt] = useState("");
  const [error, setError] = useState("");
  const generation = useRef(0);

  const clear = useCallback(() => {
    generation.current += 1;
    setPrompt("");
    setError("");
    setBusy(false);
  }, []);

  const generate = useCallback(async (request: FixRequest) => {
    const mine = ++generation.current;
    setBusy(true);
    setPrompt("");
    setError("");
    try {
      const text = await requestFix(request);
      if (mine === generation.current) setPrompt(text);
    } catch (err) {
      if (mine === generation.current) setError(err instanceof Error ? err.message : String(err));
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  }, []);

  return { busy, prompt, error, clear, generate };
}
