import { hydratePage } from "../app/hydrate";
import { AuthExampleSimplePage } from "../routes/placeholders";

hydratePage(AuthExampleSimplePage);
