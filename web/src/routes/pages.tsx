// One component per route document (see build/routes.mjs), for the build-time renderer. The
// client entries import their own page only.
import type { ComponentType } from "react";
import { ProfilePage } from "../features/account";
import { AuthExampleSimplePage, NotFoundPage, TestAzurePage, TestVariantBPage } from "../features/dev-pages";
import { HelpPage } from "../features/help";
import { AuthBackendCallbackPage, AuthCallbackPage, AuthSuccessPage } from "./authRoutes";
import { DashboardPage } from "./DashboardPage";

export const pages: Record<string, ComponentType> = {
  dashboard: DashboardPage,
  profile: ProfilePage,
  help: HelpPage,
  authCallback: AuthCallbackPage,
  authSuccess: AuthSuccessPage,
  authBackendCallback: AuthBackendCallbackPage,
  authExampleSimple: AuthExampleSimplePage,
  testAzure: TestAzurePage,
  testVariantB: TestVariantBPage,
  notFound: NotFoundPage,
};
