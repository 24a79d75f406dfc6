// Pages reached only by their paths: the developer test pages and the not-found page.
export { AuthExampleSimplePage } from "./AuthExampleSimplePage";
export { TestAzurePage } from "./TestAzurePage";
export { TestVariantBPage } from "./TestVariantBPage";
export { NotFoundPage } from "./NotFoundPage";
