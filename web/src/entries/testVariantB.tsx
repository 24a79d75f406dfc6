import { hydratePage } from "../app/hydrate";
import { TestVariantBPage } from "../features/dev-pages/TestVariantBPage";

hydratePage(TestVariantBPage);
