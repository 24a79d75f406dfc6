// The signed-out view of the dashboard.
import { useAuth } from "../authContext";

export function SignInCard() {
  const { login } = useAuth();
  return (
    <div className="flex min-h-screen items-center justify-center bg-[#F9F9F9] p-6 dark:bg-[#0a0a0a]">
      <section className="w-full max-w-sm rounded-[20px] border border-[#EAEAF6] bg-[#FCFCFF] p-8 text-center shadow-sm dark:border-neutral-800 dark:bg-neutral-900">
        <img src="/app-icon.svg" alt="Corvanel" width={80} height={80} className="mx-auto mb-4 h-20 w-20" />
        <h1 className="font-goldman mb-2 text-3xl text-[#171717] dark:text-[#ededed]">Corvanel</h1>
        <p className="mb-6 text-[#8E8E93]">Please sign in to continue</p>
        <button
          type="button"
          onClick={() => void login()}
          className="w-full rounded-lg bg-[#AE2535] px-4 py-3 text-[#F3F3F6] hover:opacity-90 dark:bg-[#E45A6A]"
        >
          Sign In
        </button>
      </section>
    </div>
  );
}
