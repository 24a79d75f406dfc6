// A made-up deployment for the unit tests; no real host or identifier.
export function fakeSettings(): CorvanelSettings {
  return {
    deployment: "test",
    productName: "Corvanel",
    version: "0.1.3",
    urlScheme: "dovirovaziv",
    callbackPath: "auth/callback",
    pageOrigin: "corvanel://app",
    containers: ["figma-extracts", "web-extracts", "comparisons-done"],
    urlRules: {
      blobHostSuffix: ".blob.example.test",
      gatewayHostSuffix: ".gw.example.test",
      tenantHostSuffix: ".login.example.test",
      loginHost: "login.idp.example.test",
    },
    identity: {
      hostPattern: "https://{subdomain}.login.example.test",
      loginDomain: "login.example.test",
      clientId: "aaaaaaaa-1111-4111-8111-aaaaaaaaaaaa",
      tenantId: "bbbbbbbb-2222-4222-8222-bbbbbbbbbbbb",
      tenantSubdomain: "faketenant",
      primaryDomain: "faketenant.example.test",
      userFlow: "corvanel-user-flow",
      googleIdp: "google.example",
      microsoftPersonalIdp: "personal.example",
    },
    backend: { baseUrl: "https://api.gw.example.test", clientId: "cccccccc-3333-4333-8333-cccccccccccc" },
    storage: { accountName: "fakeaccount", blobHostPattern: "https://{account}.blob.example.test" },
    designTool: { authorizeOrigin: "https://design.example.test", shareEmail: "frames@design.example.test" },
    telemetry: {
      instrumentationKey: "dddddddd-4444-4444-8444-dddddddddddd",
      ingestionEndpoint: "https://ingest.example.test/",
      liveEndpoint: "https://live.example.test/",
      applicationId: "eeeeeeee-5555-4555-8555-eeeeeeeeeeee",
    },
  };
}
