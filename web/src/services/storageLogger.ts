// The storage channel of the interface logger: information and warnings are dropped like every
// non-error line, errors reach the console behind "[ERROR]" with the channel's prefix.
import { logger } from "../lib/logger";

const kChannel = "Native Azure Blob";
const kPrefix = `[${kChannel}] `;

export const NativeAzureBlobLogger = {
  info(message: string, detail?: unknown): void {
    logger.prefixed(kChannel, message, detail ?? "");
  },
  success(message: string, detail?: unknown): void {
    logger.prefixed(kChannel, message, detail ?? "");
  },
  warn(message: string, detail?: unknown): void {
    logger.warn(kPrefix + message, detail);
  },
  error(message: string, detail?: unknown): void {
    logger.error(kPrefix + message, detail ?? "");
  },
};
