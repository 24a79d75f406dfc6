// Every document of the page set: one pre-rendered HTML file per route, under web/pages/.
// `page` names the component in src/routes/pages.tsx and the client entry in src/entries/.
export const routes = [
  { path: "/", html: "index.html", page: "dashboard" },
  { path: "/profile", html: "profile/index.html", page: "profile" },
  { path: "/help", html: "help/index.html", page: "help" },
  { path: "/auth/callback", html: "auth/callback/index.html", page: "authCallback" },
  { path: "/auth/success", html: "auth/success/index.html", page: "authSuccess" },
  { path: "/auth/backend-callback", html: "auth/backend-callback/index.html", page: "authBackendCallback" },
  { path: "/auth-example-simple", html: "auth-example-simple/index.html", page: "authExampleSimple" },
  { path: "/test-azure", html: "test-azure/index.html", page: "testAzure" },
  { path: "/test-variant-b", html: "test-variant-b/index.html", page: "testVariantB" },
  { path: "/404", html: "404.html", page: "notFound", notFound: true },
];

// The not-found document is built once and copied, so all three are byte-identical.
export const notFoundSource = "404.html";
export const notFoundCopies = ["404/index.html", "_not-found/index.html"];

// Placeholders in the route documents, filled by the build.
export const kHeadMark = "<!--corvanel:head-->";
export const kPageMark = "<!--corvanel:page-->";
