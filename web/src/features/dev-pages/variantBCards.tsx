// The static cards of /test-variant-b: what the interactive-login capture would be and how it
// compares with the dashboard's sign-in. The capture command is not part of this application, so
// the texts say what is planned without promising how cookies are handled today.
import type { ReactNode } from "react";
import { Card } from "../../app/SecondaryPageFrame";

export const kNotAvailableNote =
  "This version of the application has no interactive-login capture command: a run shows the application's refusal, and nothing is opened, stored or extracted.";

function Steps({ items, ordered = true }: { items: string[]; ordered?: boolean }) {
  const List = ordered ? "ol" : "ul";
  return (
    <List className={`${ordered ? "list-decimal" : "list-disc"} ml-5 space-y-1 text-sm`}>
      {items.map((item) => (
        <li key={item}>{item}</li>
      ))}
    </List>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <h2 className="mb-3 text-lg font-medium">{children}</h2>;
}

export function WhatIsVariantB() {
  return (
    <Card>
      <Heading>🎯 What is Variant B?</Heading>
      <p className="mb-4 text-sm">
        <strong>Variant B (Interactive WebView Login)</strong> is an enterprise-acceptable authentication flow for
        capturing lab environments that sit behind an interactive login.
      </p>
      <h3 className="mb-2">How it works:</h3>
      <Steps
        items={[
          "A browser view opens the lab URL",
          "The page redirects to your SSO or identity provider if needed",
          "You complete the login inside the isolated web view",
          "After the login wait time the screenshot is taken automatically",
          "Session cookies stay in the web view's profile and are never extracted",
        ]}
      />
      <h3 className="mb-2 mt-4">When to use Variant B:</h3>
      <Steps
        ordered={false}
        items={[
          "Interactive SSO or SAML login",
          "No token exchange (Variant A) available",
          "Cookie-only authentication",
          "Legacy authentication flows",
        ]}
      />
      <p className="mt-4 rounded-lg bg-[#F9F9F9] p-3 text-sm dark:bg-neutral-800">
        <strong>🔒 Security Note:</strong> {kNotAvailableNote}
      </p>
    </Card>
  );
}

export function VariantComparison() {
  return (
    <div className="grid gap-6 md:grid-cols-2">
      <Card>
        <Heading>✅ Variant A (Preferred)</Heading>
        <p className="mb-3 text-sm text-[#8E8E93]">System Browser OAuth + Token Injection</p>
        <Steps
          ordered={false}
          items={[
            "Sign-in in the system browser",
            "Tokens kept in the operating system's keychain",
            "Works with token-based backends",
            "Used by the main dashboard",
          ]}
        />
        <a href="/" className="mt-4 inline-block text-[#AE2535] hover:underline dark:text-[#E45A6A]">
          Use Variant A (Main Dashboard) →
        </a>
      </Card>
      <Card>
        <Heading>🧪 Variant B (Alternative)</Heading>
        <p className="mb-3 text-sm text-[#8E8E93]">Interactive WebView Login</p>
        <Steps
          ordered={false}
          items={[
            "Login inside an application web view",
            "Cookie-based session",
            "For SSO, SAML and legacy flows",
            "Only for labs without token exchange",
          ]}
        />
        <p className="mt-4 text-sm">← You are here (Testing Variant B)</p>
      </Card>
    </div>
  );
}

export function BenchIntroduction() {
  return (
    <>
      <h2 className="text-lg font-medium">🧪 Variant B: Interactive WebView Login</h2>
      <p className="mb-4 text-sm text-[#8E8E93]">Test authenticated captures with interactive login (SSO/MFA inside WebView)</p>
      <h3 className="mb-2">📋 How it works:</h3>
      <Steps
        items={[
          "Enter a URL that needs a login",
          "Set the login wait time (45 seconds by default)",
          'Click "Start Variant B Capture"',
          "The browser view opens the URL and redirects to the login if needed",
          "Complete the login inside the web view",
          "Wait for the automatic screenshot",
        ]}
      />
      <p className="mb-4 mt-3 text-sm">🔒 {kNotAvailableNote}</p>
    </>
  );
}

export function VariantBNotes() {
  return (
    <>
      <Card>
        <Heading>⚠️ Important Notes:</Heading>
        <Steps
          ordered={false}
          items={[
            "Browser window: complete any login prompt quickly, within the wait time",
            "Wait time: raise it for two-factor steps",
            `Availability: ${kNotAvailableNote}`,
            "Production use: Variant A (token injection) is preferred; Variant B is only for labs without token exchange",
          ]}
        />
      </Card>
      <Card>
        <Heading>✅ Variant A vs Variant B:</Heading>
        <p className="mb-2 text-sm">
          <strong>Variant A (preferred):</strong> system-browser OAuth with token injection; best for token-based backends
          and API authentication.
        </p>
        <p className="text-sm">
          <strong>Variant B (acceptable):</strong> interactive web-view login with a cookie-based session; best for legacy
          SSO flows, SAML and cookie-only authentication.
        </p>
      </Card>
      <Card>
        <Heading>📚 Documentation</Heading>
        <ul className="space-y-1 text-sm text-[#AE2535] dark:text-[#E45A6A]">
          <li>Enterprise Authentication Flow (ENTERPRISE_AUTH_FLOW.md)</li>
          <li>Security Compliance Guide</li>
          <li>Variant A vs Variant B Comparison</li>
        </ul>
      </Card>
    </>
  );
}
