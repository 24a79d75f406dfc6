// The page /test-variant-b: a test bench for an interactive-login capture. It sends the capture
// request to the native side and shows whatever comes back, the refusal included.
import { useEffect, useState } from "react";
import { Card, SecondaryPageFrame } from "../../app/SecondaryPageFrame";
import { invoke } from "../../shell/bridge";
import type { UserInfo } from "../auth";
import { BenchIntroduction, VariantBNotes, VariantComparison, WhatIsVariantB } from "./variantBCards";

interface SignInState {
  authenticated: boolean;
  email: string | null;
}

/** Whether someone is signed in, and as whom; what was learnt before a failure is kept. */
function useSignInCheck(): SignInState | null {
  const [state, setState] = useState<SignInState | null>(null);
  useEffect(() => {
    let live = true;
    const found: SignInState = { authenticated: false, email: null };
    void (async () => {
      try {
        found.authenticated = await invoke<boolean>("is_authenticated");
        if (found.authenticated) found.email = (await invoke<UserInfo>("get_user_info")).email ?? null;
      } catch (err) {
        console.error("Failed to check auth status:", err);
      }
      if (live) setState({ ...found });
    })();
    return () => {
      live = false;
    };
  }, []);
  return state;
}

function Spinner({ small = false }: { small?: boolean }) {
  const size = small ? "h-4 w-4" : "h-8 w-8";
  return <span aria-hidden="true" className={`${size} inline-block animate-spin rounded-full border-2 border-current border-t-transparent`} />;
}

function SignInCard({ state }: { state: SignInState }) {
  if (state.authenticated) {
    return (
      <Card className="border-[#14AE5C]/40 bg-[#14AE5C]/10">
        <p>✅ Authenticated</p>
        <p className="text-sm">Signed in as: {state.email || "Unknown"}</p>
      </Card>
    );
  }
  return (
    <Card className="border-[#AE2535]/30 bg-[#AE2535]/5">
      <p>ℹ️ Not Authenticated</p>
      <p className="mb-3 text-sm">You don&apos;t need to be signed in to test Variant B (it has its own login flow)</p>
      <a href="/auth-example-simple" className="inline-block rounded-lg bg-[#AE2535] px-4 py-2 text-[#F3F3F6] dark:bg-[#E45A6A]">
        Sign In (Optional)
      </a>
    </Card>
  );
}

function NumberField(props: { label: string; value: number; min: number; max: number; disabled: boolean; onChange: (v: number) => void }) {
  return (
    <label className="block text-sm">
      {props.label}
      <input
        type="number"
        value={props.value}
        min={props.min}
        max={props.max}
        step={100}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.target.valueAsNumber)}
        className="mt-1 w-full rounded-lg border border-[#EAEAF6] bg-[#F9F9F9] px-3 py-2 disabled:opacity-60 dark:border-neutral-700 dark:bg-neutral-800"
      />
    </label>
  );
}

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

function resultText(result: unknown): string {
  return typeof result === "string" ? result : JSON.stringify(result, null, 2);
}

function CaptureBench() {
  const [url, setUrl] = useState("");
  const [wait, setWait] = useState(45);
  const [width, setWidth] = useState(1496);
  const [height, setHeight] = useState(3860);
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState("");
  const [output, setOutput] = useState("");

  const start = async () => {
    setRunning(true);
    setOutput("");
    setStatus("🚀 Starting VARIANT B capture...");
    setStatus("🌐 Launching headless browser...");
    try {
      const result = await invoke("capture_with_webview_login", { url: url.trim(), width, height, loginWaitTime: wait });
      setOutput(`✅ SUCCESS!\n\n${resultText(result)}`);
      setStatus("✅ Capture complete!");
      console.log("[Variant B] Capture result:", result);
    } catch (err) {
      setOutput(`❌ ERROR:\n\n${errorText(err)}`);
      setStatus("❌ Capture failed");
      console.error("[Variant B] Capture failed:", err);
    } finally {
      setRunning(false);
    }
  };

  const field = "mt-1 w-full rounded-lg border border-[#EAEAF6] bg-[#F9F9F9] px-3 py-2 disabled:opacity-60 dark:border-neutral-700 dark:bg-neutral-800";
  return (
    <Card>
      <BenchIntroduction />
      <div className="space-y-4">
        <label className="block text-sm">
          URL to Capture (Lab/Preprod Environment)
          <input type="url" value={url} disabled={running} onChange={(e) => setUrl(e.target.value)} placeholder="https://lab.example.com" className={field} />
        </label>
        <label className="block text-sm">
          Login Wait Time (seconds): <span>{wait}s</span>
          <input
            type="range"
            min={15}
            max={120}
            step={5}
            value={wait}
            disabled={running}
            onChange={(e) => setWait(e.target.valueAsNumber)}
            className="mt-1 w-full accent-[#AE2535]"
          />
          <span className="text-xs text-[#8E8E93]">Time allowed for you to complete SSO/MFA (15-120 seconds)</span>
        </label>
        <div className="grid grid-cols-2 gap-4">
          <NumberField label="Width (px)" value={width} min={800} max={3000} disabled={running} onChange={setWidth} />
          <NumberField label="Height (px)" value={height} min={600} max={10000} disabled={running} onChange={setHeight} />
        </div>
        <button
          type="button"
          onClick={() => void start()}
          disabled={running || url.trim() === ""}
          className="flex w-full items-center justify-center gap-2 rounded-lg bg-[#AE2535] px-5 py-3 text-[#F3F3F6] disabled:opacity-60 dark:bg-[#E45A6A]"
        >
          {running ? <Spinner small /> : <span aria-hidden="true">🚀</span>}
          {running ? "Capturing... (You may need to login in the browser window)" : "Start Variant B Capture (Interactive Login)"}
        </button>
        {status && (
          <p role="status" className="rounded-lg bg-[#F9F9F9] px-3 py-2 text-sm dark:bg-neutral-800">
            {status}
          </p>
        )}
        {output && (
          <div className="rounded-lg bg-neutral-900 p-4">
            <p className="mb-2 text-sm text-neutral-300">📄 Output:</p>
            <pre data-testid="variant-b-output" className="whitespace-pre-wrap break-all text-sm text-green-400">
              {output}
            </pre>
          </div>
        )}
      </div>
    </Card>
  );
}

export function TestVariantBPage() {
  const signIn = useSignInCheck();
  if (!signIn) {
    return (
      <div className="flex min-h-screen items-center justify-center gap-3">
        <Spinner />
        <p>Loading...</p>
      </div>
    );
  }
  return (
    <SecondaryPageFrame
      title="🧪 Variant B Testing Lab"
      subtitle="Test interactive WebView login for authenticated screenshot captures"
      backTo="/"
    >
      <div className="w-full max-w-4xl space-y-6">
        <SignInCard state={signIn} />
        <WhatIsVariantB />
        <VariantComparison />
        <CaptureBench />
        <VariantBNotes />
      </div>
    </SecondaryPageFrame>
  );
}
