// Projects are the user's comparison folders in "comparisons-done": nothing is stored for a
// project besides its blobs, so listing, renaming and deleting all work on blob names under
// "<email>/<folder>/".
import type { BlobListItem, NativeAzureBlobService } from "../../services/nativeAzureBlobService";

export const kResultsContainer = "comparisons-done";
export const kProjectListLimit = 25;
const kListingLimit = 100;

export interface Project {
  blobPrefix: string;
  comparisonId: string;
  lastModified: Date;
}

function timeOf(lastModified: string): number {
  const t = lastModified ? new Date(lastModified).getTime() : 0;
  return Number.isNaN(t) ? 0 : t;
}

/** The user's projects among `blobs`, newest first, at most 25. */
export function groupProjects(blobs: BlobListItem[], email: string): Project[] {
  const userPrefix = `${email}/`;
  const latest = new Map<string, number>();
  for (const blob of blobs) {
    if (!blob.name.startsWith(userPrefix)) continue;
    const segments = blob.name.slice(userPrefix.length).split("/");
    if (segments.length < 2) continue;
    const folder = segments[0];
    latest.set(folder, Math.max(latest.get(folder) ?? 0, timeOf(blob.lastModified)));
  }
  return [...latest.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, kProjectListLimit)
    .map(([folder, time]) => ({ blobPrefix: `${userPrefix}${folder}/`, comparisonId: folder, lastModified: new Date(time) }));
}

export async function loadProjects(
  service: NativeAzureBlobService,
  email: string,
  forceRefresh: boolean,
): Promise<Project[]> {
  const blobs = await service.listBlobsDetailed(kResultsContainer, { limit: kListingLimit, sortByNewest: true, forceRefresh });
  return groupProjects(blobs, email);
}

const kDateFormat = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", year: "numeric" });
const kTimeFormat = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit", hour12: true });

/** "Mar 5, 2025 3:07 PM" in local time. */
export function formatProjectDate(date: Date): string {
  // Newer ICU puts a narrow no-break space before AM/PM; the row shows a plain one.
  return `${kDateFormat.format(date)} ${kTimeFormat.format(date)}`.replace(/[\u202f\u00a0]/g, " ");
}

// ---- Rename ----

// A folder name becomes part of every blob path of the project: only characters that keep the
// path inside the user's folder survive, and a name of dots alone would address another folder.
const kUnsafeCharacters = /[^A-Za-z0-9 _\-.,!@()]/g;

export type NameCheck = { kind: "unchanged" } | { kind: "refused"; reason: string } | { kind: "ok"; name: string };

export const kDotsRefusal = "A project name cannot be dots only or contain two dots in a row.";
export const kTakenRefusal = "A project with this name already exists.";
export const kNothingToRename = "There is nothing stored under this project to rename.";

export function cleanProjectName(typed: string): string {
  return typed.trim().replace(kUnsafeCharacters, "").trim();
}

export function checkNewName(typed: string, currentName: string): NameCheck {
  const name = cleanProjectName(typed);
  if (name === "" || name === currentName) return { kind: "unchanged" };
  // Reads refuse any blob path with "..", so such a folder could be made but never opened.
  if (/^\.+$/.test(name) || name.includes("..")) return { kind: "refused", reason: kDotsRefusal };
  return { kind: "ok", name };
}

export class RenameRefused extends Error {}


// The copy counts as complete when the target reads back with the source's length and, where the
// storage reports one, the copy status "success"; a copy that was merely accepted does not.
async function confirmCopied(service: NativeAzureBlobService, source: BlobListItem, target: string): Promise<void> {
  const properties = await service.getBlobMetadata(kResultsContainer, target);
  const status = properties.copyStatus;
  const length = Number(properties.contentLength);
  if ((status !== undefined && status !== "success") || length !== source.size) {
    throw new Error(`Copy of ${source.name} has not completed`);
  }
}

/**
 * Moves every blob of `project` to the folder `newName`: all copies first, each read back, and
 * only then the deletes of the sources, so a rename that fails before the deletes leaves the
 * project whole under its old name.
 */
export async function renameProject(
  service: NativeAzureBlobService,
  email: string,
  project: Project,
  newName: string,
): Promise<Project> {
  const newPrefix = `${email}/${newName}/`;
  const all = await service.listBlobsDetailed(kResultsContainer, { forceRefresh: true, sortByNewest: false });
  if (all.some((blob) => blob.name.startsWith(newPrefix))) throw new RenameRefused(kTakenRefusal);
  const sources = all.filter((blob) => blob.name.startsWith(project.blobPrefix));
  // A folder with nothing in it would "rename" into an empty folder that no longer opens.
  if (sources.length === 0) throw new RenameRefused(kNothingToRename);
  for (const source of sources) {
    const target = newPrefix + source.name.slice(project.blobPrefix.length);
    await service.copyBlob(kResultsContainer, source.name, kResultsContainer, target);
    await confirmCopied(service, source, target);
  }
  for (const source of sources) {
    await service.deleteBlob(kResultsContainer, source.name);
  }
  service.invalidateBlobCache(kResultsContainer);
  return { ...project, blobPrefix: newPrefix, comparisonId: newName };
}

// ---- Delete ----

export async function deleteProject(service: NativeAzureBlobService, project: Project): Promise<void> {
  try {
    const all = await service.listBlobsDetailed(kResultsContainer, { forceRefresh: true, sortByNewest: false });
    for (const blob of all) {
      if (blob.name.startsWith(project.blobPrefix)) await service.deleteBlob(kResultsContainer, blob.name);
    }
  } finally {
    // Some blobs may be gone even when a later delete failed.
    service.invalidateBlobCache(kResultsContainer);
  }
}
