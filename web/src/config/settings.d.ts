// The deployment settings record, put into the bundle by the build (build/settings.mjs).
interface CorvanelSettings {
  deployment: string;
  productName: string;
  version: string;
  urlScheme: string;
  callbackPath: string;
  pageOrigin: string;
  containers: string[];
  urlRules: {
    blobHostSuffix: string;
    gatewayHostSuffix: string;
    tenantHostSuffix: string;
    loginHost: string;
  };
  identity: {
    hostPattern: string;
    loginDomain: string;
    clientId: string;
    tenantId: string;
    tenantSubdomain: string;
    primaryDomain: string;
    userFlow: string;
    googleIdp: string;
    microsoftPersonalIdp: string;
  };
  backend: { baseUrl: string; clientId: string };
  storage: { accountName: string; blobHostPattern: string };
  // Where the design tool's authorisation pages live, and the account users share frames with.
  designTool: { authorizeOrigin: string; shareEmail: string };
  telemetry: {
    instrumentationKey: string;
    ingestionEndpoint: string;
    liveEndpoint: string;
    applicationId: string;
  };
}

declare const __CORVANEL_SETTINGS__: CorvanelSettings;

interface CorvanelIpc {
  invoke(cmd: string, payload: object): Promise<unknown>;
  registerCallback(fn: (message: unknown) => void): number;
  unregisterCallback(id: number): void;
  deliver(id: number, message: unknown): void;
}

interface Window {
  __corvanelIpc?: CorvanelIpc;
}
