// The dashboard's place in the page set: the sign-in card while signed out; signed in, the
// placeholder for the comparison workflow with the user menu at the top right.
import { UserMenu } from "../features/account";
import { AuthenticationProvider, SignInCard, useAuth } from "../features/auth";

function DashboardContent() {
  const { isAuthenticated } = useAuth();
  if (!isAuthenticated) return <SignInCard />;
  return (
    <div className="flex min-h-screen flex-col">
      <header className="flex h-[60px] items-center justify-end px-6">
        <UserMenu />
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-4">
        <h1 className="font-goldman text-4xl">Corvanel</h1>
        <p className="text-[#8E8E93]" data-placeholder="">
          The dashboard is not available yet.
        </p>
      </main>
    </div>
  );
}

export function DashboardPage() {
  return (
    <AuthenticationProvider>
      <DashboardContent />
    </AuthenticationProvider>
  );
}
