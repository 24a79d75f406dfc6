import { hydratePage } from "../app/hydrate";
import { NotFoundPage } from "../routes/NotFoundPage";

hydratePage(NotFoundPage);
