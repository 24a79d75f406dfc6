// One run of the storage connection test: each step adds a line, the first failure ends the run.
import type { ContainerRecord, NativeAzureBlobService } from "../../services/nativeAzureBlobService";
import { NativeAzureBlobLogger } from "../../services/storageLogger";

export type LineKind = "info" | "success" | "error";
const kMarks: Record<LineKind, string> = { info: "🔵", success: "✅", error: "❌" };

export interface RunReporter {
  line(kind: LineKind, text: string): void;
  containers(list: ContainerRecord[]): void;
}

export function markedLine(kind: LineKind, text: string): string {
  return `${kMarks[kind]} ${text}`;
}

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** The facade's own failure text already names the failure; it is not prefixed twice. */
function connectionFailure(message: string): string {
  return message.startsWith("Connection failed:") ? message : `Connection failed: ${message}`;
}

export async function runAzureConnectionTest(
  createService: () => NativeAzureBlobService,
  report: RunReporter,
): Promise<void> {
  try {
    report.line("info", "Starting Azure Blob Storage Connection Test...");
    report.line("info", "Creating service instance...");
    const service = createService();
    report.line("success", "Service created successfully");

    report.line("info", "Test 1: Testing connection...");
    const connection = await service.testConnection();
    if (!connection.success) {
      report.line("error", connectionFailure(connection.message));
      return;
    }
    report.line("success", `Connection successful! Found ${connection.containerCount ?? 0} containers`);

    report.line("info", "Test 2: Listing containers...");
    const containers = await service.listContainers();
    report.containers(containers);
    report.line("success", `Found ${containers.length} containers`);

    if (containers.length > 0) {
      const name = containers[0].name;
      report.line("info", `Test 3: Listing blobs in "${name}"...`);
      const blobs = await service.listBlobsDetailed(name);
      report.line("success", `Found ${blobs.length} blobs in ${name}`);
      report.line("info", "Test 4: Getting container properties...");
      await service.getContainerProperties(name);
      report.line("success", "Container properties retrieved successfully");
    }

    report.line("success", "All tests completed successfully! 🎉");
    report.line("success", "No CORS problem arose: every request went through the native side.");
  } catch (err) {
    report.line("error", `Test failed: ${messageOf(err)}`);
    NativeAzureBlobLogger.error("Test error:", err);
  }
}
