// The profile's "General" section: who is signed in, the account's fields and "Sign Out".
import type { AuthUser } from "../../auth";
import { profileInitials, shortAccountId } from "../menuLabel";
import { Avatar } from "./Avatar";

function Field({ label, value, mono = false }: { label: string; value: string; mono?: boolean }) {
  return (
    <div>
      <dt className="text-sm text-[#8E8E93]">{label}</dt>
      <dd className={`mt-1 break-all rounded-lg bg-[#F9F9F9] px-3 py-2 dark:bg-neutral-800 ${mono ? "font-mono text-sm" : ""}`}>
        {value}
      </dd>
    </div>
  );
}

export function ProfileGeneral({ user, onSignOut, signingOut }: { user: AuthUser; onSignOut: () => void; signingOut: boolean }) {
  return (
    <div className="space-y-8">
      <div className="flex items-center gap-4">
        <Avatar text={profileInitials(user.username)} size={64} />
        <div className="min-w-0">
          <h2 className="truncate text-xl font-medium">{user.username}</h2>
          <p className="text-sm text-[#8E8E93]">User ID: {shortAccountId(user.localAccountId)}</p>
        </div>
      </div>
      <div>
        <h3 className="mb-3 font-medium">Account Information</h3>
        <dl className="space-y-3">
          <Field label="Email Address" value={user.username || "Not provided"} />
          <Field label="User ID (oid)" value={user.localAccountId || "Not available"} mono={Boolean(user.localAccountId)} />
        </dl>
      </div>
      <div>
        <h3 className="mb-3 font-medium">Account Actions</h3>
        <div className="flex flex-wrap items-center justify-between gap-4 rounded-[20px] bg-[#FDEFEF] p-4 dark:bg-[#3a1014]">
          <div>
            <h4 className="text-[#900B09] dark:text-[#f3a0a8]">Sign Out</h4>
            <p className="text-sm text-[#900B09]/80 dark:text-[#f3a0a8]/80">Sign out of your account and return to the login screen</p>
          </div>
          <button
            type="button"
            onClick={onSignOut}
            disabled={signingOut}
            className="rounded-lg bg-[#900B09] px-4 py-2 text-[#F3F3F6] hover:opacity-90 disabled:opacity-60"
          >
            Sign Out
          </button>
        </div>
      </div>
    </div>
  );
}
