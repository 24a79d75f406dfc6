import { hydratePage } from "../app/hydrate";
import { AuthBackendCallbackPage } from "../routes/authRoutes";

hydratePage(AuthBackendCallbackPage);
