import { hydratePage } from "../app/hydrate";
import { TestVariantBPage } from "../routes/placeholders";

hydratePage(TestVariantBPage);
