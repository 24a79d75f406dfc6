import { hydratePage } from "../app/hydrate";
import { AuthSuccessPage } from "../routes/placeholders";

hydratePage(AuthSuccessPage);
