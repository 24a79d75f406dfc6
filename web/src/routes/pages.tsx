// One component per route document (see build/routes.mjs), for the build-time renderer. The
// client entries import their own page only.
import type { ComponentType } from "react";
import { AuthBackendCallbackPage, AuthCallbackPage, AuthSuccessPage } from "./authRoutes";
import { DashboardPage } from "./DashboardPage";
import { NotFoundPage } from "./NotFoundPage";
import * as p from "./placeholders";

export const pages: Record<string, ComponentType> = {
  dashboard: DashboardPage,
  profile: p.ProfilePage,
  help: p.HelpPage,
  authCallback: AuthCallbackPage,
  authSuccess: AuthSuccessPage,
  authBackendCallback: AuthBackendCallbackPage,
  authExampleSimple: p.AuthExampleSimplePage,
  testAzure: p.TestAzurePage,
  testVariantB: p.TestVariantBPage,
  notFound: NotFoundPage,
};
