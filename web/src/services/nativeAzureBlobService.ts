// The storage facade: the dashboard's one way to blob storage. Each operation picks the
// container's token from the storage-token reply and runs the native blob command inside
// withRetry; listings are cached per container for a short while, and concurrent listings of one
// container share one native call.
import { STORAGE_CONFIG } from "../config/appConfig";
import { invoke } from "../shell/bridge";
import { hasDesktopBridge } from "../shell/desktopShell";
import { sasTokenService, type ContainerTokens, type SasTokenResponse } from "./sasTokenService";
import { NativeAzureBlobLogger } from "./storageLogger";
import { errorText, withRetry } from "./withRetry";

/** One listed blob as list_blobs_detailed gives it. */
export interface BlobListItem {
  contentType: string;
  etag: string;
  lastModified: string;
  name: string;
  size: number;
  url: string;
}

export interface ListOptions {
  forceRefresh?: boolean;
  cacheTtlMs?: number;
  limit?: number;
  sortByNewest?: boolean;
}

export interface ContainerRecord {
  name: string;
  properties: { lastModified: string; leaseStatus: string; leaseState: string };
}

export interface ConnectionResult {
  success: boolean;
  message: string;
  containerCount?: number;
}

export interface BlobServiceConfig {
  storageAccount: string;
  userEmail: string;
  containerNames: string[];
}

interface CachedListing {
  blobs: BlobListItem[];
  fetchedAt: number;
  ttlMs: number;
}

const kDefaultTtlMs = 120_000;

function firstFilled(...values: (string | undefined)[]): string {
  return values.find((v) => typeof v === "string" && v !== "") ?? "";
}

function timeOf(item: BlobListItem): number {
  if (!item.lastModified) return 0;
  const t = new Date(item.lastModified).getTime();
  return Number.isNaN(t) ? 0 : t;
}

/** Newest first; equal times keep their order (Array.prototype.sort is stable). */
export function sortNewestFirst(blobs: BlobListItem[]): BlobListItem[] {
  return [...blobs].sort((a, b) => timeOf(b) - timeOf(a));
}

function shaped(blobs: BlobListItem[], options: ListOptions): BlobListItem[] {
  const ordered = options.sortByNewest === false ? [...blobs] : sortNewestFirst(blobs);
  const limit = options.limit;
  return typeof limit === "number" && limit > 0 ? ordered.slice(0, limit) : ordered;
}

function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return Uint8Array.from(value as ArrayLike<number>);
}

export class NativeAzureBlobService {
  private readonly config: BlobServiceConfig;
  private readonly listings = new Map<string, CachedListing>();
  private readonly inFlight = new Map<string, Promise<BlobListItem[]>>();

  constructor(config: BlobServiceConfig) {
    this.config = { ...config, containerNames: [...config.containerNames] };
  }

  get userEmail(): string {
    return this.config.userEmail;
  }

  ensureDesktopShellAvailable(): void {
    if (!hasDesktopBridge()) {
      throw new Error(
        "The desktop shell's native bridge is not available: start the interface as the Corvanel desktop application.",
      );
    }
  }

  // ---- Tokens ----

  private async containerEntry(container: string): Promise<ContainerTokens> {
    const reply: SasTokenResponse = await sasTokenService.ensureFreshToken(this.config.userEmail);
    const entry = reply.containers?.[container];
    if (!entry) {
      const available = Object.keys(reply.containers ?? {}).join(", ");
      throw new Error(`Container "${container}" not found in SAS response. Available: ${available}`);
    }
    return entry;
  }

  async getContainerSasToken(container: string): Promise<string> {
    const entry = await this.containerEntry(container);
    return firstFilled(entry.container_sas_token, entry.sas_token);
  }

  async getContainerListSasToken(container: string): Promise<string> {
    return this.getContainerSasToken(container);
  }

  async getBlobSasToken(container: string): Promise<string> {
    const entry = await this.containerEntry(container);
    return firstFilled(entry.blob_sas_token, entry.container_sas_token, entry.sas_token);
  }

  // ---- Listings ----

  async listBlobsDetailed(container: string, options: ListOptions = {}): Promise<BlobListItem[]> {
    try {
      this.ensureDesktopShellAvailable();
      if (!options.forceRefresh) {
        const cached = this.listings.get(container);
        if (cached && Date.now() - cached.fetchedAt < cached.ttlMs) return shaped(cached.blobs, options);
        // A listing already under way answers this call too, shaped by this call's options.
        const pending = this.inFlight.get(container);
        if (pending) return shaped(await pending, options);
      }
      // A forced listing never joins one that may have started before the caller's own change.
      return shaped(await this.startListing(container, options.cacheTtlMs ?? kDefaultTtlMs), options);
    } catch (err) {
      throw new Error(`Failed to list blobs in ${container}: ${errorText(err)}`);
    }
  }

  private startListing(container: string, ttlMs: number): Promise<BlobListItem[]> {
    const listing = this.fetchBlobListInternal(container).then((blobs) => {
      this.listings.set(container, { blobs, fetchedAt: Date.now(), ttlMs });
      return blobs;
    });
    this.inFlight.set(container, listing);
    const forget = () => {
      if (this.inFlight.get(container) === listing) this.inFlight.delete(container);
    };
    listing.then(forget, forget);
    return listing;
  }

  private fetchBlobListInternal(container: string): Promise<BlobListItem[]> {
    return withRetry(async () => {
      const entry = await this.containerEntry(container);
      const args: Record<string, unknown> = {
        storage_account: this.config.storageAccount,
        container_name: container,
        sas_token: firstFilled(entry.container_sas_token, entry.sas_token),
      };
      if (entry.list_url) args.list_url = entry.list_url;
      return invoke<BlobListItem[]>("list_blobs_detailed", { args });
    }, `fetchBlobListInternal(${container})`);
  }

  invalidateBlobCache(container?: string): void {
    if (container === undefined) {
      this.clearCaches();
      return;
    }
    this.listings.delete(container);
    this.inFlight.delete(container);
  }

  clearCaches(): void {
    this.listings.clear();
    this.inFlight.clear();
  }

  async getAllBlobsFromContainers(containers?: string[]): Promise<Record<string, BlobListItem[]>> {
    const names = containers ?? this.config.containerNames;
    const lists = await Promise.all(
      names.map((name) =>
        this.listBlobsDetailed(name).catch((err) => {
          NativeAzureBlobLogger.error(`Failed to load blobs from ${name}:`, err);
          return [] as BlobListItem[];
        }),
      ),
    );
    return Object.fromEntries(names.map((name, i) => [name, lists[i]]));
  }

  async searchBlobs(pattern: string, containers?: string[]): Promise<BlobListItem[]> {
    const all = await this.getAllBlobsFromContainers(containers);
    const matcher = new RegExp(pattern, "i");
    return Object.values(all).flatMap((list) => list.filter((item) => matcher.test(item.name)));
  }

  // ---- Blob operations ----

  // The shell check, the token of `container`, then the command: all inside one retried attempt.
  private withContainerToken<T>(
    label: string,
    container: string,
    run: (token: string) => Promise<T>,
    refreshFirst = false,
  ): Promise<T> {
    return withRetry(async () => {
      this.ensureDesktopShellAvailable();
      if (refreshFirst) await sasTokenService.ensureFreshToken(this.config.userEmail);
      return run(await this.getContainerSasToken(container));
    }, label);
  }

  private blobArgs(container: string, blob: string, sasToken: string) {
    return { storageAccount: this.config.storageAccount, containerName: container, blobName: blob, sasToken };
  }

  downloadBlobText(container: string, blob: string): Promise<string> {
    return this.withContainerToken(
      `downloadBlobText(${container}/${blob})`,
      container,
      (token) =>
        invoke<string>("fetch_azure_blob_content", {
          args: {
            storage_account: this.config.storageAccount,
            container_name: container,
            blob_name: blob,
            sas_token: token,
          },
        }),
      true,
    );
  }

  downloadBlobBytes(container: string, blob: string): Promise<Uint8Array> {
    return this.withContainerToken(`downloadBlobBytes(${container}/${blob})`, container, async (token) =>
      toBytes(await invoke<unknown>("download_blob_bytes", this.blobArgs(container, blob, token))),
    );
  }

  uploadBlobREST(container: string, blob: string, data: Uint8Array, contentType?: string): Promise<string> {
    return this.withContainerToken(
      `uploadBlobREST(${container}/${blob})`,
      container,
      (token) => {
        const args: Record<string, unknown> = { ...this.blobArgs(container, blob, token), data };
        if (contentType !== undefined) args.contentType = contentType;
        return invoke<string>("upload_blob_rest", args);
      },
      true,
    );
  }

  deleteBlob(container: string, blob: string): Promise<string> {
    return this.withContainerToken(
      `deleteBlob(${container}/${blob})`,
      container,
      (token) => invoke<string>("delete_blob", this.blobArgs(container, blob, token)),
      true,
    );
  }

  getBlobMetadata(container: string, blob: string): Promise<Record<string, unknown>> {
    return this.withContainerToken(`getBlobMetadata(${container}/${blob})`, container, (token) =>
      invoke<Record<string, unknown>>("get_blob_metadata", this.blobArgs(container, blob, token)),
    );
  }

  copyBlob(sourceContainer: string, sourceBlob: string, targetContainer: string, targetBlob: string): Promise<string> {
    return withRetry(async () => {
      this.ensureDesktopShellAvailable();
      const sourceSasToken = await this.getContainerSasToken(sourceContainer);
      const destSasToken = await this.getContainerSasToken(targetContainer);
      return invoke<string>("copy_blob", {
        storageAccount: this.config.storageAccount,
        sourceContainer,
        sourceBlob,
        destContainer: targetContainer,
        destBlob: targetBlob,
        sourceSasToken,
        destSasToken,
      });
    }, `copyBlob(${sourceContainer}/${sourceBlob} -> ${targetContainer}/${targetBlob})`);
  }

  // ---- Containers ----

  private containerArgs(container: string, sasToken: string) {
    return { storageAccount: this.config.storageAccount, containerName: container, sasToken };
  }

  createContainer(container: string): Promise<string> {
    return this.withContainerToken(`createContainer(${container})`, container, (token) =>
      invoke<string>("create_container", this.containerArgs(container, token)),
    );
  }

  deleteContainer(container: string): Promise<string> {
    return this.withContainerToken(`deleteContainer(${container})`, container, (token) =>
      invoke<string>("delete_container", this.containerArgs(container, token)),
    );
  }

  getContainerProperties(container: string): Promise<Record<string, unknown>> {
    return this.withContainerToken(`getContainerProperties(${container})`, container, (token) =>
      invoke<Record<string, unknown>>("get_container_properties", this.containerArgs(container, token)),
    );
  }

  async listContainers(): Promise<ContainerRecord[]> {
    const now = new Date().toISOString();
    return this.config.containerNames.map((name) => ({
      name,
      properties: { lastModified: now, leaseStatus: "unlocked", leaseState: "available" },
    }));
  }

  // One real, light request: the first blob of the user's own listing in the first container,
  // with the user's token, so the answer says whether storage is reachable with it now.
  async testConnection(): Promise<ConnectionResult> {
    try {
      this.ensureDesktopShellAvailable();
      const container = this.config.containerNames[0];
      const entry = await this.containerEntry(container);
      const args: Record<string, unknown> = {
        storage_account: this.config.storageAccount,
        container_name: container,
        sas_token: firstFilled(entry.container_sas_token, entry.sas_token),
        limit: 1,
      };
      if (entry.list_url) args.list_url = entry.list_url;
      await invoke("list_blobs_detailed", { args });
      const containers = await this.listContainers();
      return {
        success: true,
        message: "Successfully connected to Azure Blob Storage",
        containerCount: containers.length,
      };
    } catch (err) {
      return { success: false, message: `Connection failed: ${errorText(err)}` };
    }
  }

  // ---- Addresses ----

  getSignedBlobUrl(container: string, blob: string): Promise<string> {
    return withRetry(async () => {
      const token = await this.getContainerSasToken(container);
      return `${STORAGE_CONFIG.BLOB_ENDPOINT}/${container}/${blob}?${token}`;
    }, `getSignedBlobUrl(${container}/${blob})`);
  }

  async fetchUrl(url: string): Promise<string> {
    try {
      this.ensureDesktopShellAvailable();
      return await invoke<string>("fetch_blob", { url });
    } catch (err) {
      throw new Error(`Failed to fetch URL: ${errorText(err)}`);
    }
  }
}

/** A facade for the signed-in user's e-mail. */
export function createNativeAzureBlobService(userEmail: string): NativeAzureBlobService {
  if (!STORAGE_CONFIG.ACCOUNT_NAME) throw new Error("Storage account not configured in appConfig");
  if (!userEmail) {
    throw new Error("User email is required to create Azure Blob Service (needed for secure SAS token fetching)");
  }
  return new NativeAzureBlobService({
    storageAccount: STORAGE_CONFIG.ACCOUNT_NAME,
    userEmail,
    containerNames: [...STORAGE_CONFIG.CONTAINERS],
  });
}
