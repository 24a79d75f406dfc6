// The unlock prompt of a locked keyring, on a real display (scripts/with-display: its private
// keyring and the system's prompter, whose dialog the test cancels with Escape): a cancelled
// prompt ends the call at once with the keyring's error, every later call ends too, one nobody
// answers ends when the answer limit passes, and a removal never reports success for an item it
// could not reach.
#include <libsecret/secret.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "keyring/keyring_support.h"

// Xlib's macros (None, Status, ...) would clash with GoogleTest's names, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvanel::keychain {
namespace {

using namespace std::chrono_literals;
using testing::lock_default_collection;
using testing::stored_items;

constexpr char kService[] = "CorvanelPromptTest";
constexpr auto kLimit = 8s;

// The prompter's dialog once it is shown: a mapped top-level window of the class "gcr-prompter".
Window prompt_window(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable || XGetClassHint(display, children[i], &hint) == 0) {
      continue;
    }
    if (hint.res_name != nullptr && std::string(hint.res_name) == "gcr-prompter") {
      found = children[i];
    }
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The dialog may go away between finding it and focusing it; that is no failure of the test.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// Waits until no unlock dialog is shown (the one of an earlier call has gone).
bool no_prompt_shown() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = prompt_window(display) == 0;
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  XCloseDisplay(display);
  return gone;
}

// Waits for the unlock dialog and cancels it with Escape, as a person would; presses again while
// the dialog stays (a key that came before the dialog took the keyboard is lost).
bool cancel_next_prompt() {
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  bool pressed = false;
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    const Window window = prompt_window(display);
    gone = pressed && window == 0;
    if (window != 0) {
      std::this_thread::sleep_for(300ms);
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      XTestFakeKeyEvent(display, escape, True, CurrentTime);
      XTestFakeKeyEvent(display, escape, False, CurrentTime);
      XFlush(display);
      pressed = true;
    }
    std::this_thread::sleep_for(50ms);
  }
  XCloseDisplay(display);
  return gone;
}

template <class F>
auto timed(F call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  return std::make_pair(std::move(result), std::chrono::steady_clock::now() - start);
}

// Runs `call` and cancels the prompt it opens; its result and how long it took.
template <class F>
auto with_cancelled_prompt(F call) {
  EXPECT_TRUE(no_prompt_shown());
  auto pending = std::async(std::launch::async, [&] { return timed(call); });
  EXPECT_TRUE(cancel_next_prompt());
  return pending.get();
}

TEST(PromptKeyring, DismissedOrUnansweredPromptsEndEveryCall) {
  auto store = make_libsecret_store(kLimit);
  ASSERT_TRUE(store->write(kService, "refresh_token", "secret-value"));
  ASSERT_TRUE(lock_default_collection());

  // A removal whose prompt is cancelled: the keyring's error, and the item is still there.
  auto [removed, removal_time] =
      with_cancelled_prompt([&] { return store->remove(kService, "refresh_token"); });
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::kLocked) << removed.error().message;
  EXPECT_LT(removal_time, kLimit);
  EXPECT_EQ(stored_items(kService, "refresh_token"), 1);

  // The calls after it end as well, each at its own prompt's cancellation.
  for (int i = 0; i < 2; ++i) {
    auto [value, read_time] =
        with_cancelled_prompt([&] { return store->read(kService, "refresh_token"); });
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind, SecretError::kLocked);
    EXPECT_EQ(value.error().message.find("secret-value"), std::string::npos);
    EXPECT_LT(read_time, kLimit);
  }

  // Nobody answers: the call ends when the limit passes, and its prompt is closed.
  ASSERT_TRUE(no_prompt_shown());
  auto [unanswered, unanswered_time] =
      timed([&] { return store->remove(kService, "refresh_token"); });
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().kind, SecretError::kLocked);
  EXPECT_EQ(unanswered.error().message, "The keyring was not unlocked within 8 seconds");
  EXPECT_GE(unanswered_time, kLimit);
  EXPECT_LT(unanswered_time, kLimit + 5s);
  EXPECT_EQ(stored_items(kService, "refresh_token"), 1);
}

}  // namespace
}  // namespace corvanel::keychain
