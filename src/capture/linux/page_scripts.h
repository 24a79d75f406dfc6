// The small page scripts of the capture chain. They run as async function bodies, so their
// Promises are awaited before the result comes back.
#pragma once

namespace corvanel::capture::gtk {

// Web fonts loaded, then the load event unless the document is already complete.
inline constexpr const char* kReadinessScript = R"js(
await document.fonts.ready;
if (document.readyState !== 'complete') {
  await new Promise((resolve) => window.addEventListener('load', resolve, { once: true }));
}
return true;
)js";

// Scrolls past the end so that lazy content appears, comes back to the top, then measures.
inline constexpr const char* kHeightScript = R"js(
const body = document.body;
const root = document.documentElement;
const scrollHeight = Math.max(body ? body.scrollHeight : 0, root.scrollHeight);
window.scrollTo(0, scrollHeight * 1.1);
await new Promise((resolve) => setTimeout(resolve, 1500));
window.scrollTo(0, 0);
await new Promise((resolve) => setTimeout(resolve, 500));
return Math.max(body ? body.scrollHeight : 0, body ? body.offsetHeight : 0,
                root.scrollHeight, root.offsetHeight);
)js";

inline constexpr const char* kScrollToTopScript =
    "window.scrollTo(0, 0); document.documentElement.scrollTop = 0; document.body.scrollTop = 0;";

inline constexpr const char* kViewportHeightScript = "window.innerHeight";

}  // namespace corvanel::capture::gtk
