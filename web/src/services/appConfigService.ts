// The identity and backend settings in the shape of the native configuration record, made once
// from the interface's configuration module (the values are fixed at build time).
import { BACKEND_CONFIG, CIAM_CONFIG, STORAGE_CONFIG } from "../config/appConfig";

export interface AppConfig {
  azure_client_id: string;
  azure_authority: string;
  backend_api_base_url: string;
  backend_scope: string;
  storage_account: string;
  container_names: string;
}

let loading: Promise<AppConfig> | null = null;

async function load(): Promise<AppConfig> {
  return {
    azure_client_id: CIAM_CONFIG.CLIENT_ID,
    azure_authority: CIAM_CONFIG.AUTHORITY,
    backend_api_base_url: BACKEND_CONFIG.BASE_URL,
    backend_scope: BACKEND_CONFIG.SCOPE,
    storage_account: STORAGE_CONFIG.ACCOUNT_NAME,
    container_names: STORAGE_CONFIG.CONTAINERS.join(","),
  };
}

export const appConfigService = {
  /** The settings record; concurrent first calls share one load. */
  getConfig(): Promise<AppConfig> {
    loading ??= load();
    return loading;
  },
};
