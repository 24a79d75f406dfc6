// The page /profile: the signed-in account, the theme choice and a second way to sign out.
import { useEffect, useState } from "react";
import { Card, SecondaryPageFrame } from "../../app/SecondaryPageFrame";
import { AuthenticationProvider, useAuth } from "../auth";
import { goTo } from "../auth/navigation";
import { AppProvider } from "../dashboard";
import { useThemeChoice } from "../dashboard/theme";
import { ProfileGeneral } from "./components/ProfileGeneral";
import { ProfilePreferences } from "./components/ProfilePreferences";

type Section = "general" | "preferences";
const kSections: { id: Section; label: string }[] = [
  { id: "general", label: "General" },
  { id: "preferences", label: "Preferences" },
];

function SignedOut() {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-3">
      <p>Please sign in to view your profile.</p>
      {/* The shell has no browser chrome: without this the page would be a dead end. */}
      <a href="/" className="text-sm text-[#AE2535] hover:underline dark:text-[#E45A6A]">
        Go to the dashboard
      </a>
    </div>
  );
}

/** Signs out and, once the user record is gone, leaves for the dashboard's signed-out screen. */
function useSignOutThenHome(): [boolean, () => void] {
  const { user, logout } = useAuth();
  const [phase, setPhase] = useState<"idle" | "running" | "finished">("idle");
  useEffect(() => {
    if (phase !== "finished") return;
    // A failed sign-out leaves the user signed in: the page stays as it is.
    if (user) setPhase("idle");
    else goTo("/");
  }, [phase, user]);
  const signOut = () => {
    setPhase("running");
    void logout().then(() => setPhase("finished"));
  };
  return [phase !== "idle", signOut];
}

export function ProfileView() {
  const { user } = useAuth();
  const [section, setSection] = useState<Section>("general");
  const [theme, chooseTheme] = useThemeChoice();
  const [signingOut, signOut] = useSignOutThenHome();

  if (!user) return <SignedOut />;
  return (
    <SecondaryPageFrame title="Profile Settings">
      <div className="grid w-full max-w-5xl grid-cols-1 gap-6 md:grid-cols-4">
        <Card className="h-fit p-3">
          <nav aria-label="Profile sections" className="flex flex-col gap-1">
            {kSections.map((s) => (
              <button
                key={s.id}
                type="button"
                aria-current={section === s.id ? "page" : undefined}
                onClick={() => setSection(s.id)}
                className={`rounded-lg px-3 py-2 text-left ${
                  section === s.id
                    ? "bg-[#AE2535]/10 text-[#AE2535] dark:bg-[#E45A6A]/15 dark:text-[#E45A6A]"
                    : "hover:bg-[#F9F9F9] dark:hover:bg-neutral-800"
                }`}
              >
                {s.label}
              </button>
            ))}
          </nav>
        </Card>
        <Card className="md:col-span-3">
          {section === "general" ? (
            <ProfileGeneral user={user} onSignOut={signOut} signingOut={signingOut} />
          ) : (
            <ProfilePreferences theme={theme} onChoose={chooseTheme} />
          )}
        </Card>
      </div>
    </SecondaryPageFrame>
  );
}

export function ProfilePage() {
  return (
    <AuthenticationProvider>
      <AppProvider>
        <ProfileView />
      </AppProvider>
    </AuthenticationProvider>
  );
}
