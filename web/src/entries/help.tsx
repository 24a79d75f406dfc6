import { hydratePage } from "../app/hydrate";
import { HelpPage } from "../features/help/HelpPage";

hydratePage(HelpPage);
