import { hydratePage } from "../app/hydrate";
import { AuthSuccessPage } from "../routes/authRoutes";

hydratePage(AuthSuccessPage);
