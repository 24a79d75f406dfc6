import { hydratePage } from "../app/hydrate";
import { AuthCallbackPage } from "../routes/authRoutes";

hydratePage(AuthCallbackPage);
