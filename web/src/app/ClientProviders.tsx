// Frames the life of one loaded page: the start report, the keep-alive lock that keeps the web
// view's page active while the window is in the background, and pausing animations while the
// window is hidden. One instance per document; unloading runs no cleanup, so a close report is
// sent only when React itself unmounts the provider.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { UpdateNotification } from "../features/update/UpdateNotification";
import { trackAppClose, trackAppStart } from "../services/telemetry";

const kVersion = __CORVANEL_SETTINGS__.version;
const kLockName = "webview-keep-alive";
const kHiddenClass = "window-hidden";

function ignore(promise: Promise<unknown> | undefined): void {
  promise?.catch(() => {});
}

function safely(fn: () => Promise<unknown> | undefined): void {
  try {
    ignore(fn());
  } catch {
    // A report or lock request that throws at once is ignored like one that rejects.
  }
}

export function ClientProviders({ children }: { children: ReactNode }) {
  const [startTime] = useState(() => Date.now());
  const started = useRef(false);

  useEffect(() => {
    if (!started.current) {
      started.current = true;
      safely(() => trackAppStart(kVersion));
    }

    const controller = new AbortController();
    const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
    if (locks) {
      safely(() =>
        locks.request(kLockName, { mode: "exclusive", signal: controller.signal }, () => new Promise(() => {})),
      );
    }

    const root = document.documentElement;
    const onVisibilityChange = () => {
      if (document.visibilityState === "hidden") {
        root.classList.add(kHiddenClass);
        return;
      }
      root.classList.remove(kHiddenClass);
      requestAnimationFrame(() => {
        void document.body.offsetHeight;
        window.dispatchEvent(new Event("resize"));
      });
    };
    document.addEventListener("visibilitychange", onVisibilityChange);

    return () => {
      safely(() => trackAppClose(Date.now() - startTime));
      controller.abort();
      document.removeEventListener("visibilitychange", onVisibilityChange);
      root.classList.remove(kHiddenClass);
    };
  }, [startTime]);

  return (
    <>
      {children}
      <UpdateNotification />
    </>
  );
}
