// The help feature: the page /help and its fixed content.
export { HelpPage } from "./HelpPage";
