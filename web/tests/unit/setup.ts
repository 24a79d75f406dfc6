import { fakeSettings } from "./fakeSettings";

(globalThis as { __CORVANEL_SETTINGS__?: CorvanelSettings }).__CORVANEL_SETTINGS__ = fakeSettings();
// Lets React know the tests drive updates through act().
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
