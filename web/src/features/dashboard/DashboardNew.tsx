// The start page: the sign-in card while signed out; signed in, the header, the workflow's tabs
// with the step bar, the project list and the help window.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { logger } from "../../lib/logger";
import { createNativeAzureBlobService, type NativeAzureBlobService } from "../../services/nativeAzureBlobService";
import { sasTokenService } from "../../services/sasTokenService";
import { SignInCard, useAuth } from "../auth";
import { asCompareItemsResponse, ComparisonViewer } from "../results";
import { useAppContext } from "./AppContext";
import { DashboardHeader } from "./components/DashboardHeader";
import { comparisonOf, DetailsWindow } from "./components/DetailsWindow";
import { HelpButton } from "./components/HelpWindow";
import { HomeTab } from "./components/HomeTab";
import { isStepTab, StepBar } from "./components/StepBar";
import { ResultsFrame } from "./components/TabFrames";
import { WorkflowStep } from "./components/WorkflowStep";
import type { Project } from "./projects";
import { readStoredComparison, readStoredTab, storeTab, type TabId } from "./tabs";
import { useStoredTheme } from "./theme";
import { useProjects } from "./useProjects";

function makeService(email: string): NativeAzureBlobService | null {
  try {
    return createNativeAzureBlobService(email);
  } catch (err) {
    logger.error("[DashboardNew] Storage is not available:", err);
    return null;
  }
}

// A signed-out user's, or the previous user's, storage tokens must not outlive the session: their
// refresh timer would otherwise keep asking the issuer with the next user's bearer token.
function useTokenCacheClearedOnSignOut(signedInEmail: string | null): void {
  const previous = useRef<string | null>(null);
  useEffect(() => {
    if (previous.current !== null && previous.current !== signedInEmail) sasTokenService.clearCache(previous.current);
    previous.current = signedInEmail;
  }, [signedInEmail]);
}

function SignedInDashboard({ email }: { email: string }) {
  const { selectedFigmaImagePath, selectedWebCaptureImagePath } = useAppContext();
  const service = useMemo(() => makeService(email), [email]);
  const projects = useProjects(service, email);
  const [tab, setTab] = useState<TabId>(readStoredTab);
  const [comparison, setComparison] = useState<unknown>(readStoredComparison);
  const [details, setDetails] = useState<Project | null>(null);
  const response = useMemo(() => asCompareItemsResponse(comparison), [comparison]);
  const { reload } = projects;

  // `fresh` is for arrivals that must show a change just made elsewhere (a finished comparison,
  // a closed result); a plain return to the home tab may draw from the listing cache.
  const navigate = useCallback(
    (next: TabId, fresh = false) => {
      setTab(next);
      storeTab(next);
      sasTokenService.ensureFreshToken(email).catch((err) => logger.warn("[DashboardNew] Token refresh failed:", err));
      if (next === "home" && service) void reload(fresh);
    },
    [email, service, reload],
  );

  const backToCompare = () => {
    setComparison(null);
    navigate("layout-comparison");
  };

  return (
    <div className="flex min-h-screen flex-col bg-[#F9F9F9] text-[#171717] dark:bg-[#0a0a0a] dark:text-[#ededed]">
      <DashboardHeader />
      {isStepTab(tab) && (
        <StepBar
          tab={tab}
          hasDesign={Boolean(selectedFigmaImagePath)}
          hasCapture={Boolean(selectedWebCaptureImagePath)}
          onNavigate={navigate}
        />
      )}
      <main className="flex flex-1 flex-col" data-tab={tab}>
        {tab === "home" && <HomeTab state={projects} onNewProject={() => navigate("figma")} onDetails={setDetails} />}
        {isStepTab(tab) && (
          <WorkflowStep
            tab={tab}
            email={email}
            onNavigate={navigate}
            onResults={(reply) => {
              setComparison(reply);
              navigate("comparison-results");
            }}
          />
        )}
        {tab === "comparison-results" && (
          <ResultsFrame hasResponse={response !== null} onBackToCompare={backToCompare}>
            {response && service && (
              <ComparisonViewer comparisonResponse={response} blobService={service} userEmail={email} onClose={() => navigate("home", true)} />
            )}
          </ResultsFrame>
        )}
      </main>
      {details && (
        <DetailsWindow project={details} response={comparisonOf(details)} service={service} email={email} onClose={() => setDetails(null)} />
      )}
      <HelpButton />
    </div>
  );
}

export function DashboardNew() {
  const { isAuthenticated, userEmail } = useAuth();
  const signedInEmail = isAuthenticated && userEmail ? userEmail : null;
  useStoredTheme();
  useTokenCacheClearedOnSignOut(signedInEmail);
  if (!isAuthenticated) return <SignInCard />;
  // Signed in without a known e-mail there is no storage folder to show.
  if (!signedInEmail) return <DashboardHeader />;
  return <SignedInDashboard email={signedInEmail} />;
}
