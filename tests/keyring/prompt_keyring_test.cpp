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

// Xlib's macros (None, Status, ...) would clash with GoogleTest's names, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvanel::keychain {
namespace {

using namespace std::chrono_literals;

constexpr char kService[] = "CorvanelPromptTest";
constexpr auto kLimit = 8s;

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"com.corvanel.desktop.GenericPassword",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr};
  return &kSchema;
}

bool lock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  if (service == nullptr) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  gint locked = 0;
  if (collection != nullptr) {
    GList* objects = g_list_append(nullptr, collection);
    locked = secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return locked > 0;
}

// How many items of ours the keyring holds, locked or not, without asking to unlock.
int stored_items(const char* account) {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (service == nullptr) return -1;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
  GList* items = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL,
                                            nullptr, nullptr);
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return count;
}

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

// Waits for the unlock dialog and cancels it with Escape, as a person would.
bool cancel_next_prompt() {
  XSetErrorHandler(ignore_x_errors);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool cancelled = false;
  for (int i = 0; i < 200 && !cancelled; ++i) {
    if (const Window window = prompt_window(display); window != 0) {
      // Give the dialog time to take the keyboard before the key arrives.
      std::this_thread::sleep_for(300ms);
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
      XTestFakeKeyEvent(display, escape, True, CurrentTime);
      XTestFakeKeyEvent(display, escape, False, CurrentTime);
      XFlush(display);
      cancelled = true;
    } else {
      std::this_thread::sleep_for(50ms);
    }
  }
  XCloseDisplay(display);
  return cancelled;
}

template <class F>
auto timed(F call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  return std::make_pair(std::move(result), std::chrono::steady_clock::now() - start);
}

TEST(PromptKeyring, DismissedOrUnansweredPromptsEndEveryCall) {
  auto store = make_libsecret_store(kLimit);
  ASSERT_TRUE(store->write(kService, "refresh_token", "secret-value"));
  ASSERT_TRUE(lock_default_collection());

  // A removal whose prompt is cancelled: the keyring's error, and the item is still there.
  ASSERT_TRUE(no_prompt_shown());
  auto removal = std::async(std::launch::async, [&] {
    return timed([&] { return store->remove(kService, "refresh_token"); });
  });
  EXPECT_TRUE(cancel_next_prompt());
  auto [removed, removal_time] = removal.get();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::kLocked) << removed.error().message;
  EXPECT_LT(removal_time, kLimit);
  EXPECT_EQ(stored_items("refresh_token"), 1);

  // The calls after it end as well, each at its own prompt's dismissal.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(no_prompt_shown());
    auto read = std::async(std::launch::async, [&] {
      return timed([&] { return store->read(kService, "refresh_token"); });
    });
    EXPECT_TRUE(cancel_next_prompt());
    auto [value, read_time] = read.get();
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
  EXPECT_EQ(stored_items("refresh_token"), 1);
}

}  // namespace
}  // namespace corvanel::keychain
