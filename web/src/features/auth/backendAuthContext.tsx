// The context that /auth/backend-callback completes its sign-in through. Its one operation is the
// bearer token service's own completion of the browser sign-in to the backend API.
import { createContext, useContext, type ReactNode } from "react";
import { oauthBearerTokenService } from "../../services/oauthBearerTokenService";

export interface EnhancedAuthValue {
  handleBackendAuthCallback: (code: string, state: string) => Promise<void>;
}

const EnhancedAuthContext = createContext<EnhancedAuthValue | null>(null);

const kValue: EnhancedAuthValue = {
  handleBackendAuthCallback: (code, state) => oauthBearerTokenService.handleAuthCallback(code, state),
};

export function BackendAuthProvider({ children }: { children: ReactNode }) {
  return <EnhancedAuthContext.Provider value={kValue}>{children}</EnhancedAuthContext.Provider>;
}

export function useEnhancedAuth(): EnhancedAuthValue {
  const value = useContext(EnhancedAuthContext);
  if (!value) throw new Error("useEnhancedAuth must be used within an EnhancedAuthenticationProvider");
  return value;
}
