// /auth/callback: where a sign-in returns. Inside the desktop shell the native side completes it
// through the "oauth-callback" event, so the page only shows that it is working and goes back to
// the dashboard; in a plain browser it completes a PKCE sign-in itself.
import { useEffect, useState } from "react";
import { clearPKCESession } from "../../../services/pkce";
import { isDesktopShell } from "../../../shell/desktopShell";
import { completeBrowserSignIn } from "../browserSignIn";
import { CompletionCard, type CompletionTexts } from "../components/AuthStatusCard";
import { goTo } from "../navigation";
import { useCompletion } from "../useCompletion";

export const kShellReturnDelayMs = 2000;
export const kSuccessReturnDelayMs = 1000;

const kTexts: CompletionTexts = {
  working: { title: "Completing Sign-In...", text: "Please wait while we securely complete your authentication." },
  success: { title: "Sign-In Successful!", text: "Redirecting you back to the application..." },
  failure: { title: "Sign-In Failed", action: "Return to Application" },
};

function returnToOpenerOrHome(): void {
  const opener = window.opener as Window | null;
  if (opener) {
    opener.postMessage({ type: "AUTH_SUCCESS" }, window.location.origin);
    window.close();
    return;
  }
  goTo("/");
}

export function AuthCallbackPage() {
  // Decided once, on the client: the build-time render has no window to ask.
  const [inShell] = useState(() => typeof window !== "undefined" && isDesktopShell());
  const view = useCompletion({
    complete: inShell ? null : (query) => completeBrowserSignIn(query, window.location.origin),
    successDelayMs: kSuccessReturnDelayMs,
    onSuccess: returnToOpenerOrHome,
    failureLine: "❌ Auth callback failed:",
    onFailure: clearPKCESession,
  });

  useEffect(() => {
    if (!inShell) return;
    const timer = setTimeout(() => goTo("/"), kShellReturnDelayMs);
    return () => clearTimeout(timer);
  }, [inShell]);

  return <CompletionCard view={view} texts={kTexts} onReturn={() => goTo("/")} />;
}
