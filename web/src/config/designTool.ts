// The deployment's design tool: the origin of its authorisation pages (the only place the design
// import step sends the browser) and the account users share their design files with.
const settings = __CORVANEL_SETTINGS__;

export const DESIGN_TOOL_CONFIG = {
  AUTHORIZE_ORIGIN: settings.designTool.authorizeOrigin,
  SHARE_EMAIL: settings.designTool.shareEmail,
};
