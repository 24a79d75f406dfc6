// The page /auth-example-simple: how a page of this interface uses the sign-in provider. It only
// explains; the working sign-in is the dashboard's.
import { useEffect, useState } from "react";
import { Card, SecondaryPageFrame } from "../../app/SecondaryPageFrame";

const kSteps = [
  "Wrap the application in <AuthenticationProvider> in the layout file",
  "Read the sign-in state with the provider's useAuth() hook",
  'Click "Sign in with Microsoft" to start the flow',
  "The system browser opens for the Azure AD sign-in",
  "After the login a deep link brings the tokens back to the application",
  "The tokens are stored in the operating system's keychain",
];

const kDocuments = [
  ["README_OAUTH.md", "complete overview"],
  ["OAUTH_IMPLEMENTATION.md", "technical details"],
  ["AZURE_AD_SETUP.md", "Azure configuration"],
  ["QUICK_START.md", "five-minute guide"],
];

export function AuthExampleSimplePage() {
  // The first rendering (the pre-rendered document) shows the loading state; the card follows.
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  if (!mounted) {
    return (
      <div className="flex min-h-screen items-center justify-center gap-3">
        <span aria-hidden="true" className="h-8 w-8 animate-spin rounded-full border-2 border-current border-t-transparent" />
        <p>Loading...</p>
      </div>
    );
  }
  return (
    <SecondaryPageFrame title="Sign-in example">
      <Card className="w-full max-w-2xl">
        <h2 className="mb-2 text-xl font-medium">🔐 OAuth sign-in example</h2>
        <p className="mb-4 text-[#8E8E93]">This page demonstrates the OAuth PKCE flow in the desktop application.</p>
        <div className="mb-4 rounded-[14px] bg-[#AE2535]/5 p-4 dark:bg-[#E45A6A]/10">
          <h3 className="mb-2">How to use:</h3>
          <ol className="ml-5 list-decimal space-y-1 text-sm">
            {kSteps.map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
        </div>
        <p className="mb-4 text-sm">
          Note: this example page is not meant for the exported page set; the working sign-in is the one built into the
          desktop application.
        </p>
        <h3 className="mb-2">Documentation:</h3>
        <ul className="space-y-1 text-sm">
          {kDocuments.map(([name, gist]) => (
            <li key={name}>
              <code className="font-mono">{name}</code> – {gist}
            </li>
          ))}
        </ul>
      </Card>
    </SecondaryPageFrame>
  );
}
