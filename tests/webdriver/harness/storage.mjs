// The signed-in user's storage as the tests read it: the user's container tokens from the
// backend's issuer, and storage commands run through the page until the native rate limit lets
// them through.
import assert from "node:assert/strict";
import { pageInvoke } from "./app.mjs";
import { deployment, tenantArgs } from "./paths.mjs";
import { kTestUser } from "./sandbox.mjs";
import { until } from "./wait.mjs";

// Runs a command until the native rate limit lets it through; {value} or {error}.
export async function nativeCall(session, command, args) {
  for (;;) {
    const answer = await pageInvoke(session, command, args);
    if (!String(answer.error ?? "").startsWith("Rate limited")) return answer;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The signed-in user's storage-token reply (`user`: the signed-in e-mail).
export async function storageTokens(session, user = kTestUser) {
  const bearer = await pageInvoke(session, "get_ciam_access_token", tenantArgs);
  assert.ok(bearer.value, JSON.stringify(bearer));
  const url = `${deployment.backend.baseUrl}/sas-issuer-backend/generate_sas?email=${encodeURIComponent(user)}`;
  const reply = await until(async () => {
    const answer = await nativeCall(session, "backend_api_request", {
      url,
      method: "GET",
      headers: { Authorization: `Bearer ${bearer.value}`, "Content-Type": "application/json" },
      body: null,
    });
    return answer.value ? JSON.parse(answer.value) : null;
  });
  assert.equal(reply?.status, 200);
  return reply.body;
}

// Every blob name of `container` (no prefix, no cache).
export async function blobNames(session, container, token) {
  const answer = await nativeCall(session, "list_blobs_detailed", {
    args: { storage_account: deployment.storage.accountName, container_name: container, sas_token: token },
  });
  assert.ok(answer.value, answer.error);
  return answer.value.map((b) => b.name);
}
