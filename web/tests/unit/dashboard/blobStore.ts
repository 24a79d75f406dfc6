// An in-memory "comparisons-done" behind the native blob commands, with the token issuer beside
// it: enough of the native side for the dashboard to list, copy, read back and delete.
import { backendAnswer, installFakeBridge, tokenReply, type CommandHandler } from "../fakeNativeBridge";

export interface StoredBlob {
  lastModified: string;
  size: number;
}

export function blobStore(email: string, seed: Record<string, StoredBlob>, overrides: Record<string, CommandHandler> = {}) {
  const blobs = new Map(Object.entries(seed));
  const args = (a: Record<string, unknown>) => a as Record<string, string>;
  const bridge = installFakeBridge({
    backend_api_request: () => backendAnswer(200, tokenReply(email)),
    list_blobs_detailed: () =>
      [...blobs.keys()].sort().map((name) => ({
        contentType: "application/json",
        etag: `"${name}"`,
        lastModified: blobs.get(name)!.lastModified,
        name,
        size: blobs.get(name)!.size,
        url: `http://127.0.0.1:10000/acct/comparisons-done/${name}?sig=x`,
      })),
    copy_blob: (a) => {
      const { sourceBlob, destBlob } = args(a);
      const source = blobs.get(sourceBlob);
      if (!source) return Promise.reject("HTTP 404 Not Found: Failed to copy blob - BlobNotFound");
      blobs.set(destBlob, { ...source });
      return `Successfully copied blob from comparisons-done/${sourceBlob} to comparisons-done/${destBlob}`;
    },
    get_blob_metadata: (a) => {
      const blob = blobs.get(args(a).blobName);
      if (!blob) return Promise.reject("HTTP 404 Not Found: Failed to get blob metadata");
      return { blobType: "BlockBlob", contentLength: blob.size, contentType: "application/json", etag: "e", lastModified: blob.lastModified };
    },
    delete_blob: (a) => {
      const name = args(a).blobName;
      if (!blobs.delete(name)) return Promise.reject("HTTP 404 Not Found: Failed to delete blob - BlobNotFound");
      return `Successfully deleted blob: ${name}`;
    },
    ...overrides,
  });
  return { blobs, ...bridge };
}

/** `count` projects of `files` blobs each under `email`, project i one hour newer than i - 1. */
export function seedProjects(email: string, count: number, files = 8): Record<string, StoredBlob> {
  const seed: Record<string, StoredBlob> = {};
  for (let p = 0; p < count; p++) {
    for (let f = 0; f < files; f++) {
      seed[`${email}/project-${p}/file-${f}.json`] = {
        lastModified: new Date(Date.UTC(2026, 0, 1, p, f)).toUTCString(),
        size: 10 + f,
      };
    }
  }
  return seed;
}
