import { hydratePage } from "../app/hydrate";
import { TestAzurePage } from "../features/dev-pages/TestAzurePage";

hydratePage(TestAzurePage);
