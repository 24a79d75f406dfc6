// The start page "/": the sign-in provider around the workflow's selection around the dashboard.
import { AuthenticationProvider } from "../features/auth";
import { AppProvider, DashboardNew } from "../features/dashboard";

export function DashboardPage() {
  return (
    <AuthenticationProvider>
      <AppProvider>
        <DashboardNew />
      </AppProvider>
    </AuthenticationProvider>
  );
}
