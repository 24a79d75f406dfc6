import { hydratePage } from "../app/hydrate";
import { NotFoundPage } from "../features/dev-pages/NotFoundPage";

hydratePage(NotFoundPage);
