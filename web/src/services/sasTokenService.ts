// The storage-token client: asks the backend's token issuer for the signed-in user's container
// tokens, keeps one reply per e-mail address, renews it every 15 minutes while the page lives and
// tells listeners about each renewal. Every request carries the backend bearer token.
import { BACKEND_CONFIG } from "../config/appConfig";
import { logger } from "../lib/logger";
import { invoke } from "../shell/bridge";
import { oauthBearerTokenService } from "./oauthBearerTokenService";

export interface ContainerTokens {
  container_sas_token?: string;
  blob_sas_token?: string;
  sas_token?: string;
  list_url?: string;
}

export interface SasTokenResponse {
  user_folder: string;
  containers: Record<string, ContainerTokens>;
  expires_at?: string;
}

export interface RefreshStatus {
  needsRefresh: boolean;
  ageMs: number;
  expiresInMs: number;
}

interface CacheEntry {
  response: SasTokenResponse;
  expiresAt: number;
  fetchedAt: number;
}

type RefreshListener = (email: string) => void;

const kExpiryMarginMs = 300_000;
const kMaxAgeMs = 900_000;
const kRefreshPeriodMs = 900_000;
const kAssumedLifetimeMs = 3_600_000;
const kMaxEmailLength = 254;
const kEmailPattern = /^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$/;
const kIssuerPath = "/sas-issuer-backend/generate_sas";

function checkEmail(email: string): void {
  if (typeof email !== "string" || email.trim() === "") {
    throw new Error("Email is required to fetch SAS token");
  }
  if (!kEmailPattern.test(email) || email.length > kMaxEmailLength) {
    throw new Error("Invalid email format");
  }
}

function isLoopback(host: string): boolean {
  return host === "localhost" || host === "127.0.0.1";
}

// The gateway's own domain and the hosts below it; plain http only on this machine.
function isAllowedBackend(baseUrl: string): boolean {
  let url: URL;
  try {
    url = new URL(baseUrl);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  if (url.protocol !== "https:" && !(url.protocol === "http:" && isLoopback(host))) return false;
  if (isLoopback(host)) return true;
  const suffix = __CORVANEL_SETTINGS__.urlRules.gatewayHostSuffix.toLowerCase();
  return suffix !== "" && (host.endsWith(suffix) || host === suffix.replace(/^\./, ""));
}

export function backendBaseUrl(): string {
  const base = BACKEND_CONFIG.BASE_URL;
  if (!base) throw new Error("Backend API URL not configured");
  if (!isAllowedBackend(base)) throw new Error("Backend API URL is not from an allowed domain");
  return base;
}

function isFilled(value: unknown): boolean {
  if (value === undefined || value === null || value === "") return false;
  if (typeof value === "object") return Object.keys(value as object).length > 0;
  return true;
}

interface BackendResponse {
  status: number;
  body: unknown;
}

class SasTokenService {
  private readonly cache = new Map<string, CacheEntry>();
  private readonly timers = new Map<string, ReturnType<typeof setInterval>>();
  private readonly refreshing = new Set<string>();
  private readonly listeners: RefreshListener[] = [];

  /** The reply, from the cache while it is more than five minutes from expiry. */
  async getSasToken(email: string): Promise<SasTokenResponse> {
    checkEmail(email);
    const cached = this.cache.get(email);
    if (cached && cached.expiresAt - kExpiryMarginMs > Date.now()) return cached.response;

    const bearer = await oauthBearerTokenService.getBearerToken();
    const url = `${backendBaseUrl()}${kIssuerPath}?email=${encodeURIComponent(email)}`;
    const text = await invoke<string>("backend_api_request", {
      url,
      method: "GET",
      headers: { Authorization: `Bearer ${bearer}`, "Content-Type": "application/json" },
      body: null,
    });
    const result = (typeof text === "string" ? JSON.parse(text) : text) as BackendResponse;
    if (result.status !== 200) {
      // The body of a token reply may hold tokens: only the status goes to the console.
      logger.error("API returned error:", result.status);
      logger.error("❌ [SAS Token Service] Backend API returned error:", result.status);
      throw new Error(`Failed to fetch SAS token: HTTP ${result.status}`);
    }
    const reply = result.body as SasTokenResponse | null;
    if (!reply || !isFilled(reply.user_folder) || !isFilled(reply.containers)) {
      throw new Error("Invalid SAS token response: missing required fields");
    }
    const fetchedAt = Date.now();
    const expiresAt =
      reply.expires_at !== undefined ? new Date(reply.expires_at).getTime() : fetchedAt + kAssumedLifetimeMs;
    this.cache.set(email, { response: reply, expiresAt, fetchedAt });
    this.startTimer(email);
    return reply;
  }

  /** The cached reply unless it needs a refresh; otherwise a new one. */
  async ensureFreshToken(email: string): Promise<SasTokenResponse> {
    const cached = this.cache.get(email);
    if (cached && !needsRefresh(cached)) return cached.response;
    return this.refreshToken(email);
  }

  /** A newly fetched reply; listeners hear of it. A failed refresh leaves no entry behind. */
  async refreshToken(email: string): Promise<SasTokenResponse> {
    const cached = this.cache.get(email);
    if (this.refreshing.has(email) && cached) return cached.response;
    this.refreshing.add(email);
    try {
      this.cache.delete(email);
      const reply = await this.getSasToken(email);
      this.notify(email);
      return reply;
    } finally {
      this.refreshing.delete(email);
    }
  }

  /** Forgets one e-mail's reply and timer, or all of them. */
  clearCache(email?: string): void {
    const emails = email === undefined ? [...new Set([...this.cache.keys(), ...this.timers.keys()])] : [email];
    for (const e of emails) {
      this.cache.delete(e);
      this.stopTimer(e);
    }
  }

  onRefresh(listener: RefreshListener): () => void {
    this.listeners.push(listener);
    return () => {
      const at = this.listeners.indexOf(listener);
      if (at >= 0) this.listeners.splice(at, 1);
    };
  }

  getCachedResponse(email: string): SasTokenResponse | null {
    return this.cache.get(email)?.response ?? null;
  }

  hasFreshCache(email: string): boolean {
    const cached = this.cache.get(email);
    return cached !== undefined && !needsRefresh(cached);
  }

  getRefreshStatus(email: string): RefreshStatus | null {
    const cached = this.cache.get(email);
    if (!cached) return null;
    const now = Date.now();
    return { needsRefresh: needsRefresh(cached), ageMs: now - cached.fetchedAt, expiresInMs: cached.expiresAt - now };
  }

  private notify(email: string): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(email);
      } catch (err) {
        logger.warn("[SAS Token Service] Refresh listener failed:", err);
      }
    }
  }

  private startTimer(email: string): void {
    this.stopTimer(email);
    const timer = setInterval(() => {
      // The timer keeps running after a failed tick; the failure has no one to report to.
      this.refreshToken(email).catch((err) => logger.warn("[SAS Token Service] Timed refresh failed:", err));
    }, kRefreshPeriodMs);
    this.timers.set(email, timer);
  }

  private stopTimer(email: string): void {
    const timer = this.timers.get(email);
    if (timer !== undefined) clearInterval(timer);
    this.timers.delete(email);
  }
}

// An unreadable expiry compares false both ways: getSasToken never serves it from the cache, and
// here only the age rule renews it.
function needsRefresh(entry: CacheEntry): boolean {
  const now = Date.now();
  return now >= entry.expiresAt - kExpiryMarginMs || now - entry.fetchedAt >= kMaxAgeMs;
}

export const sasTokenService = new SasTokenService();
export type { SasTokenService };
