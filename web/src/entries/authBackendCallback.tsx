import { hydratePage } from "../app/hydrate";
import { AuthBackendCallbackPage } from "../routes/placeholders";

hydratePage(AuthBackendCallbackPage);
