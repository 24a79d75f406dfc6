import { hydratePage } from "../app/hydrate";
import { AuthCallbackPage } from "../routes/placeholders";

hydratePage(AuthCallbackPage);
