// The sign-in feature: the provider and its hook, the signed-out card, and the pages under /auth.
export { AuthenticationProvider } from "./AuthenticationProvider";
export { useAuth } from "./authContext";
export { SignInCard } from "./components/SignInCard";
export type { AuthContextValue, AuthUser, UserInfo } from "./types";
export { AuthCallbackPage } from "./pages/AuthCallbackPage";
export { AuthSuccessPage } from "./pages/AuthSuccessPage";
export { AuthBackendCallbackPage } from "./pages/AuthBackendCallbackPage";
