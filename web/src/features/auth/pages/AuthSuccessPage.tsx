// /auth/success: a static confirmation for a browser tab, which closes itself after two seconds.
import { useEffect } from "react";

export const kAutoCloseDelayMs = 2000;

// Browsers refuse to close a tab that no script opened, silently: the window simply stays open.
function closeWindow(): boolean {
  try {
    window.close();
  } catch (err) {
    console.info("window.close() not allowed:", err);
  }
  return window.closed;
}

function closeAutomatically(): void {
  if (closeWindow()) return;
  console.info("window.close() not allowed:", "the browser kept the window open");
  try {
    window.open("", "_self");
    window.close();
  } catch (err) {
    console.info("Alternative close method failed:", err);
  }
}

export function AuthSuccessPage() {
  useEffect(() => {
    const timer = setTimeout(closeAutomatically, kAutoCloseDelayMs);
    return () => clearTimeout(timer);
  }, []);

  const closeByHand = () => {
    if (!closeWindow()) window.alert("Please close this tab manually and return to the Corvanel app.");
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-[#F9F9F9] p-6 dark:bg-[#0a0a0a]">
      <section className="w-full max-w-md rounded-[20px] border border-[#EAEAF6] bg-[#FCFCFF] p-8 text-center dark:border-neutral-800 dark:bg-neutral-900">
        <img src="/app-icon.svg" alt="Corvanel" width={64} height={64} className="mx-auto mb-4 h-16 w-16" />
        <p aria-hidden="true" className="mb-2 text-4xl text-[#14AE5C]">
          ✓
        </p>
        <h1 className="mb-2 text-xl">Authentication Successful!</h1>
        <p className="text-[#8E8E93]">You have been successfully authenticated.</p>
        <p className="mt-4 text-[#14AE5C]">✓ This window will close automatically</p>
        <p className="text-[#8E8E93]">You can return to the Corvanel app</p>
        <button
          type="button"
          onClick={closeByHand}
          className="mt-6 w-full rounded-lg bg-[#AE2535] px-4 py-3 text-[#F3F3F6] hover:opacity-90"
        >
          Close This Tab
        </button>
        <p className="mt-4 text-sm text-[#8E8E93]">If this window doesn&apos;t close automatically, please close it manually</p>
      </section>
    </div>
  );
}
