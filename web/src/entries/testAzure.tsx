import { hydratePage } from "../app/hydrate";
import { TestAzurePage } from "../routes/placeholders";

hydratePage(TestAzurePage);
