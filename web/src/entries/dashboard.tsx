import { hydratePage } from "../app/hydrate";
import { DashboardPage } from "../routes/DashboardPage";

hydratePage(DashboardPage);
