// The PDF report. The generator and its libraries load on the first request only.
import type { ReportRequest, ReportSelection } from "./generateReport";

export type { ReportRequest, ReportSelection };

export async function generateReport(request: ReportRequest): Promise<string> {
  const { generateReport: generate } = await import("./generateReport");
  return generate(request);
}

export { useDownloadOutcome } from "./useDownloadOutcome";
