import { hydratePage } from "../app/hydrate";
import { ProfilePage } from "../features/account/ProfilePage";

hydratePage(ProfilePage);
