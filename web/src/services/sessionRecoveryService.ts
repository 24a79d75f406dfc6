// Notices the moments at which a signed-in session may have gone stale (the window shown again
// after a long time hidden, the network back, the window focused, the page restored from the page
// cache, and a periodic check while visible) and runs the registered recovery callbacks, with a
// bounded number of attempts. Subscribers follow the session state it publishes.
import { logger } from "../lib/logger";

export type SessionState = "active" | "recovering" | "expired" | "error";
export type RecoveryCallback = () => Promise<unknown>;
export type StateReceiver = (state: SessionState) => void;

export interface RecoveryConfig {
  minRecoveryInterval: number;
  maxRetryAttempts: number;
  baseRetryDelay: number;
  maxRetryDelay: number;
  proactiveCheckInterval: number;
  autoRecover: boolean;
}

export const kDefaultRecoveryConfig: RecoveryConfig = {
  minRecoveryInterval: 5000,
  maxRetryAttempts: 3,
  baseRetryDelay: 1000,
  maxRetryDelay: 30000,
  proactiveCheckInterval: 900000,
  autoRecover: true,
};

/** How long the page must have been hidden before showing it again counts as a reason. */
export const kHiddenThresholdMs = 30000;
/** Focus settles for this long before it may start a run. */
export const kFocusDelayMs = 500;

export class SessionRecoveryService {
  private readonly config: RecoveryConfig;
  private currentState: SessionState = "active";
  private lastRecoveryAttempt = 0;
  private recoveryAttempts = 0;
  private isRecovering = false;
  private readonly recoveryCallbacks = new Set<RecoveryCallback>();
  private readonly stateChangeCallbacks = new Set<StateReceiver>();
  private lastVisibilityTime = Date.now();
  private initialized = false;
  private periodicTimer: ReturnType<typeof setInterval> | null = null;
  private readonly pendingTimers = new Set<ReturnType<typeof setTimeout>>();

  constructor(config: Partial<RecoveryConfig> = {}) {
    this.config = { ...kDefaultRecoveryConfig, ...config };
  }

  initialize(): void {
    if (this.initialized) return;
    this.initialized = true;
    document.addEventListener("visibilitychange", this.onVisibilityChange);
    window.addEventListener("online", this.onOnline);
    window.addEventListener("offline", this.onOffline);
    window.addEventListener("focus", this.onFocus);
    window.addEventListener("pageshow", this.onPageShow);
    this.startPeriodicCheck();
  }

  onRecoveryNeeded(callback: RecoveryCallback): () => void {
    this.recoveryCallbacks.add(callback);
    return () => void this.recoveryCallbacks.delete(callback);
  }

  /** Calls `receiver` at once with the current state, then with every change. */
  onStateChange(receiver: StateReceiver): () => void {
    this.stateChangeCallbacks.add(receiver);
    this.notify(receiver, this.currentState);
    return () => void this.stateChangeCallbacks.delete(receiver);
  }

  getState(): SessionState {
    return this.currentState;
  }

  /** Resets the attempt count and runs at once; answers whether the run succeeded. */
  manualRecovery(): Promise<boolean> {
    this.recoveryAttempts = 0;
    return this.run("manual");
  }

  markActive(): void {
    this.setState("active");
    this.recoveryAttempts = 0;
    this.lastRecoveryAttempt = 0;
  }

  markExpired(): void {
    this.setState("expired");
  }

  destroy(): void {
    if (this.periodicTimer !== null) clearInterval(this.periodicTimer);
    this.periodicTimer = null;
    for (const timer of this.pendingTimers) clearTimeout(timer);
    this.pendingTimers.clear();
    document.removeEventListener("visibilitychange", this.onVisibilityChange);
    window.removeEventListener("online", this.onOnline);
    window.removeEventListener("offline", this.onOffline);
    window.removeEventListener("focus", this.onFocus);
    window.removeEventListener("pageshow", this.onPageShow);
    this.recoveryCallbacks.clear();
    this.stateChangeCallbacks.clear();
    this.initialized = false;
  }

  private readonly onVisibilityChange = () => {
    if (document.visibilityState === "hidden") {
      this.lastVisibilityTime = Date.now();
    } else if (Date.now() - this.lastVisibilityTime > kHiddenThresholdMs) {
      this.trigger("visibility_change");
    }
  };

  private readonly onOnline = () => this.trigger("network_online");

  private readonly onOffline = () => this.setState("expired");

  private readonly onFocus = () => {
    this.after(kFocusDelayMs, () => {
      if (this.runAllowed()) this.trigger("window_focus");
    });
  };

  private readonly onPageShow = (event: PageTransitionEvent) => {
    if (event.persisted) this.trigger("page_restore");
  };

  private after(ms: number, fn: () => void): void {
    const timer = setTimeout(() => {
      this.pendingTimers.delete(timer);
      fn();
    }, ms);
    this.pendingTimers.add(timer);
  }

  private runAllowed(): boolean {
    return (
      !this.isRecovering &&
      this.config.autoRecover &&
      Date.now() - this.lastRecoveryAttempt >= this.config.minRecoveryInterval &&
      this.recoveryAttempts < this.config.maxRetryAttempts
    );
  }

  private trigger(reason: string): void {
    if (this.runAllowed()) void this.run(reason);
  }

  private async run(reason: string): Promise<boolean> {
    if (this.isRecovering) return false;
    logger.debug(`[SessionRecovery] run: ${reason}`);
    this.isRecovering = true;
    this.lastRecoveryAttempt = Date.now();
    this.recoveryAttempts += 1;
    this.setState("recovering");

    let results: PromiseSettledResult<unknown>[];
    try {
      results = await Promise.allSettled([...this.recoveryCallbacks].map((callback) => callback()));
    } catch (err) {
      logger.error("[SessionRecovery] Recovery execution error:", err);
      this.setState("error");
      this.isRecovering = false;
      return false;
    }

    if (results.some((r) => r.status === "fulfilled")) {
      this.setState("active");
      this.recoveryAttempts = 0;
      this.isRecovering = false;
      return true;
    }
    results.forEach((r, i) => {
      if (r.status === "rejected") logger.error(`[SessionRecovery] Callback ${i} failed:`, r.reason);
    });
    this.isRecovering = false;
    if (this.recoveryAttempts < this.config.maxRetryAttempts) {
      const delay = Math.min(
        this.config.baseRetryDelay * 2 ** (this.recoveryAttempts - 1),
        this.config.maxRetryDelay,
      );
      this.after(delay, () => this.trigger("retry"));
    } else {
      this.setState("error");
    }
    return false;
  }

  private startPeriodicCheck(): void {
    if (this.periodicTimer !== null) clearInterval(this.periodicTimer);
    this.periodicTimer = setInterval(() => this.periodicCheck(), this.config.proactiveCheckInterval);
  }

  private periodicCheck(): void {
    if (document.visibilityState !== "visible" || this.currentState !== "active") return;
    for (const callback of this.recoveryCallbacks) {
      Promise.resolve()
        .then(callback)
        .catch(() => this.trigger("proactive_check"));
    }
  }

  private setState(state: SessionState): void {
    if (state === this.currentState) return;
    this.currentState = state;
    for (const receiver of [...this.stateChangeCallbacks]) this.notify(receiver, state);
  }

  private notify(receiver: StateReceiver, state: SessionState): void {
    try {
      receiver(state);
    } catch (err) {
      logger.error("[SessionRecovery] Error in state change callback:", err);
    }
  }
}

export const sessionRecoveryService = new SessionRecoveryService();
