// The sign-in pages under /auth, mounted whole from the sign-in feature.
export { AuthBackendCallbackPage, AuthCallbackPage, AuthSuccessPage } from "../features/auth";
