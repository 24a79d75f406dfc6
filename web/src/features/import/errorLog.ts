// The step's error log: the newest 50 entries, newest first, each also written to the console as
// one labelled block so that a support request can quote it.
import { useCallback, useState } from "react";
import { logger } from "../../lib/logger";
import { newErrorId } from "./extraction";

export type Severity = "warning" | "error" | "critical";

export interface ErrorContext {
  operation?: string;
  figmaUrl?: string;
  userEmail?: string;
  requestId?: string;
  duration?: number;
}

export interface ErrorLogEntry {
  id: string;
  timestamp: Date;
  code: string;
  message: string;
  details?: string;
  severity: Severity;
  context: ErrorContext;
}

export interface ErrorInput {
  code: string;
  message: string;
  severity: Severity;
  details?: string;
  context: ErrorContext;
}

export const kErrorLogSize = 50;

export function makeEntry(input: ErrorInput, now = new Date()): ErrorLogEntry {
  return {
    id: newErrorId(now.getTime()),
    timestamp: now,
    code: input.code,
    message: input.message,
    details: input.details,
    severity: input.severity,
    context: { ...input.context, operation: input.context.operation ?? "unknown" },
  };
}

export function addEntry(log: ErrorLogEntry[], entry: ErrorLogEntry): ErrorLogEntry[] {
  return [entry, ...log].slice(0, kErrorLogSize);
}

export function logBlock(entry: ErrorLogEntry): string {
  const c = entry.context;
  const lines = [
    "=== ENTERPRISE ERROR LOG ===",
    `Error ID: ${entry.id}`,
    `Timestamp: ${entry.timestamp.toISOString()}`,
    `Severity: ${entry.severity.toUpperCase()}`,
    `Code: ${entry.code}`,
    `Message: ${entry.message}`,
  ];
  if (entry.details) lines.push(`Details: ${entry.details}`);
  lines.push(`Operation: ${c.operation || "N/A"}`);
  if (c.figmaUrl) lines.push(`Figma URL: ${c.figmaUrl}`);
  if (c.userEmail) lines.push(`User Email: ${c.userEmail}`);
  if (c.requestId) lines.push(`Request ID: ${c.requestId}`);
  if (c.duration !== undefined) lines.push(`Duration: ${c.duration}ms`);
  return lines.join("\n");
}

export function useErrorLog() {
  const [entries, setEntries] = useState<ErrorLogEntry[]>([]);
  const [hidden, setHidden] = useState(false);

  const record = useCallback((input: ErrorInput) => {
    const entry = makeEntry(input);
    setEntries((log) => addEntry(log, entry));
    setHidden(false);
    logger.error(logBlock(entry));
  }, []);

  return {
    entries,
    shown: !hidden && entries.length > 0,
    record,
    clear: useCallback(() => setEntries([]), []),
    hide: useCallback(() => setHidden(true), []),
  };
}

export type ErrorLog = ReturnType<typeof useErrorLog>;
