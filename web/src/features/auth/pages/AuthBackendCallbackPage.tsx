// /auth/backend-callback: completes the browser-only sign-in to the backend API.
import { BackendAuthProvider, useEnhancedAuth } from "../backendAuthContext";
import { CompletionCard, type CompletionTexts } from "../components/AuthStatusCard";
import { goTo } from "../navigation";
import { useCompletion } from "../useCompletion";

export const kDashboardReturnDelayMs = 1000;

const kTexts: CompletionTexts = {
  working: { title: "Completing Authentication", text: "Please wait while we verify your credentials..." },
  success: { title: "Authentication Successful", text: "Redirecting to dashboard..." },
  failure: { title: "Authentication Failed", action: "Return to Dashboard" },
};

function codeAndState(query: URLSearchParams): { code: string; state: string } {
  const error = query.get("error");
  if (error !== null) {
    throw new Error(`Authentication error: ${error} - ${query.get("error_description") ?? "Unknown error"}`);
  }
  const code = query.get("code");
  if (!code) throw new Error("No authorization code received");
  const state = query.get("state");
  if (!state) throw new Error("No state parameter received");
  return { code, state };
}

function BackendCallback() {
  const { handleBackendAuthCallback } = useEnhancedAuth();
  const view = useCompletion({
    complete: async (query) => {
      const { code, state } = codeAndState(query);
      await handleBackendAuthCallback(code, state);
    },
    successDelayMs: kDashboardReturnDelayMs,
    onSuccess: () => goTo("/"),
    failureLine: "Backend auth callback error:",
  });

  return <CompletionCard view={view} texts={kTexts} onReturn={() => goTo("/")} />;
}

export function AuthBackendCallbackPage() {
  return (
    <BackendAuthProvider>
      <BackendCallback />
    </BackendAuthProvider>
  );
}
