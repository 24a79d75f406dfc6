// The page /test-azure: runs the storage facade's operations for the signed-in user and shows
// each step's real outcome. Reached only by its path.
import { useState } from "react";
import { Card, SecondaryPageFrame } from "../../app/SecondaryPageFrame";
import { STORAGE_CONFIG } from "../../config/appConfig";
import { createNativeAzureBlobService, type ContainerRecord } from "../../services/nativeAzureBlobService";
import { AuthenticationProvider, useAuth } from "../auth";
import { markedLine, runAzureConnectionTest, type LineKind } from "./azureConnectionRun";

function lineColour(line: string): string {
  if (line.includes("❌")) return "text-[#900B09] dark:text-[#f3a0a8]";
  if (line.includes("✅")) return "text-[#14AE5C]";
  return "";
}

function ConfigurationCard() {
  const containers = STORAGE_CONFIG.CONTAINERS.length > 0 ? STORAGE_CONFIG.CONTAINERS.join(", ") : "Not specified";
  return (
    <Card>
      <h2 className="mb-3 text-lg font-medium">Configuration</h2>
      <dl className="space-y-1 text-sm">
        <div>
          <dt className="inline">Storage Account:</dt> <dd className="inline">{STORAGE_CONFIG.ACCOUNT_NAME || "Not set"}</dd>
        </div>
        <div>
          <dt className="inline">SAS Token:</dt> <dd className="inline">Fetched dynamically per user ✓</dd>
        </div>
        <div>
          <dt className="inline">Containers:</dt> <dd className="inline">{containers}</dd>
        </div>
      </dl>
    </Card>
  );
}

function ArchitectureCard() {
  return (
    <Card>
      <h2 className="mb-3 text-lg font-medium">Architecture</h2>
      <p className="mb-2 text-sm text-[#8E8E93]">Page → command bridge → native side → Azure Blob Storage</p>
      <ul className="space-y-1 text-sm">
        <li>✓ No CORS issues</li>
        <li>✓ No browser security restrictions</li>
        <li>✓ Requests made by the native HTTP client (libcurl)</li>
        <li>✓ Secure credential handling</li>
      </ul>
    </Card>
  );
}

export function TestAzureView() {
  const { user } = useAuth();
  const email = user?.username ?? "";
  const [running, setRunning] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const [containers, setContainers] = useState<ContainerRecord[]>([]);

  const run = async () => {
    setRunning(true);
    setLines([]);
    setContainers([]);
    await runAzureConnectionTest(() => createNativeAzureBlobService(email), {
      line: (kind: LineKind, text: string) => setLines((l) => [...l, markedLine(kind, text)]),
      containers: setContainers,
    });
    setRunning(false);
  };

  return (
    <SecondaryPageFrame title="Azure Blob Storage Test">
      <div className="w-full max-w-4xl space-y-6">
        <p className="text-[#8E8E93]">
          Every operation runs through the native side, so cross-origin restrictions do not apply.
        </p>
        <div className="flex flex-wrap items-center gap-4">
          <button
            type="button"
            onClick={() => void run()}
            disabled={running || !email}
            className="rounded-lg bg-[#AE2535] px-5 py-2 text-[#F3F3F6] disabled:opacity-60 dark:bg-[#E45A6A]"
          >
            {running ? "Running Tests..." : "Run Connection Tests"}
          </button>
          <p className="text-sm text-[#8E8E93]" data-testid="test-azure-user">
            {email ? `Runs as ${email}` : "Sign in on the dashboard to run the tests as yourself."}
          </p>
        </div>
        <div className="grid gap-6 md:grid-cols-2">
          <ConfigurationCard />
          <ArchitectureCard />
        </div>
        {lines.length > 0 && (
          <Card>
            <h2 className="mb-3 text-lg font-medium">Test Results</h2>
            <ul className="space-y-1 font-mono text-sm" aria-label="Test Results">
              {lines.map((line, i) => (
                <li key={i} className={lineColour(line)}>
                  {line}
                </li>
              ))}
            </ul>
          </Card>
        )}
        {containers.length > 0 && (
          <Card>
            <h2 className="mb-3 text-lg font-medium">Found Containers</h2>
            <ul className="space-y-2">
              {containers.map((c) => (
                <li key={c.name} className="rounded-lg bg-[#F9F9F9] px-3 py-2 dark:bg-neutral-800">
                  <p>{c.name}</p>
                  <p className="text-sm text-[#8E8E93]">Last Modified: {c.properties.lastModified}</p>
                </li>
              ))}
            </ul>
          </Card>
        )}
      </div>
    </SecondaryPageFrame>
  );
}

export function TestAzurePage() {
  return (
    <AuthenticationProvider>
      <TestAzureView />
    </AuthenticationProvider>
  );
}
