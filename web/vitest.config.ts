import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The unit tests run without the build's settings define: tests/unit/setup.ts puts a fake
// deployment on the global object, and appConfig tests swap it per case.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx,mjs}"],
    setupFiles: ["tests/unit/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
