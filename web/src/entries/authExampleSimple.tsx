import { hydratePage } from "../app/hydrate";
import { AuthExampleSimplePage } from "../features/dev-pages/AuthExampleSimplePage";

hydratePage(AuthExampleSimplePage);
