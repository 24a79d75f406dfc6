import { hydratePage } from "../app/hydrate";
import { ProfilePage } from "../routes/placeholders";

hydratePage(ProfilePage);
