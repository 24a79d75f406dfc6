// The local stack's test controls: what the identity tenant was asked, and what the telemetry
// sink received. Both are shared by the whole run, so a test resets them before it starts.
import { deployment } from "./paths.mjs";

async function getJson(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: status ${response.status}`);
  return response.json();
}

async function post(url, body = "{}") {
  const response = await fetch(url, { method: "POST", body, headers: { "Content-Type": "application/json" } });
  if (!response.ok) throw new Error(`${url}: status ${response.status}`);
}

const tenantBase = deployment.identity.hostPattern;
const tokenPath = `/${deployment.identity.tenantId}/oauth2/v2.0/token`;

export const tenant = {
  reset: () => post(`${tenantBase}/_fake/reset`),
  // Switches of the tenant, e.g. {delay_ms: 500} (devstack/identity/README.md).
  configure: (switches) => post(`${tenantBase}/_fake/config`, JSON.stringify(switches)),
  // Every request but the controls: {method, path, query, headers, body}.
  requests: () => getJson(`${tenantBase}/_fake/requests`),
  // The token requests, each as its form's fields.
  async tokenRequests() {
    const all = await this.requests();
    return all
      .filter((r) => r.method === "POST" && r.path === tokenPath)
      .map((r) => Object.fromEntries(new URLSearchParams(r.body)));
  },
};

const sinkBase = new URL(deployment.telemetry.ingestionEndpoint).origin;

// A request body holds one envelope, an array of them, or one per line.
function envelopes(body) {
  try {
    const whole = JSON.parse(body);
    return Array.isArray(whole) ? whole : [whole];
  } catch {
    return body
      .split("\n")
      .filter((line) => line.trim())
      .map((line) => JSON.parse(line));
  }
}

export const telemetrySink = {
  reset: () => post(`${sinkBase}/control/reset`),
  // The raw requests: {body, headers, problems, answered}.
  records: () => getJson(`${sinkBase}/control/records`),
  // Every custom event received: {name, properties, body (the raw request it came in)}.
  async events() {
    const events = [];
    for (const record of await this.records()) {
      for (const envelope of envelopes(record.body)) {
        if (envelope?.data?.baseType !== "EventData") continue;
        const { name, properties } = envelope.data.baseData;
        events.push({ name, properties, body: record.body });
      }
    }
    return events;
  },
};
