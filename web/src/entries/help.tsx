import { hydratePage } from "../app/hydrate";
import { HelpPage } from "../routes/placeholders";

hydratePage(HelpPage);
