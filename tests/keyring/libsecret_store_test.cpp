// The Secret Service store against a real gnome-keyring on a private bus (with-keyring.sh).
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "keychain/keychain.h"

namespace corvanel::keychain {
namespace {

// The tests that share this service use different accounts, so the items one leaves behind do not
// disturb another.
constexpr char kService[] = "CorvanelKeychainTest";

TEST(LibsecretStore, MissingItemReadsAndRemovesAsNotFound) {
  auto store = make_libsecret_store();
  auto read = store->read(kService, "never-written");
  // The ASSERT stops the test here on an unexpected value, because `error()` may only be called
  // when there is an error.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, SecretError::kNotFound);
  auto removed = store->remove(kService, "never-written");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::kNotFound);
}

TEST(LibsecretStore, ValuesRoundTripByteExact) {
  auto store = make_libsecret_store();
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"embedded NUL", std::string("ab\0cd", 5)},
      {"empty", ""},
      {"non-ASCII", "Zoë — 東京"},
      {"100000 bytes", std::string(100000, 'x')},
      {"JSON with escaped NUL", R"({"k":"a\u0000b"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->write(kService, c.name, c.value));
    auto read = store->read(kService, c.name);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.value);
    EXPECT_EQ(read->size(), c.value.size());
  }
}

TEST(LibsecretStore, WriteReplacesAndRemoveDeletes) {
  auto store = make_libsecret_store();
  ASSERT_TRUE(store->write(kService, "replace", "first"));
  ASSERT_TRUE(store->write(kService, "replace", "second"));
  EXPECT_EQ(store->read(kService, "replace").value_or("<error>"), "second");
  ASSERT_TRUE(store->remove(kService, "replace"));
  auto gone = store->read(kService, "replace");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, SecretError::kNotFound);
}

// Each later item differs from the first in one attribute only. If the store ignored the service
// or the account, a later write would replace "a" and the first read would show it.
TEST(LibsecretStore, ServiceAndAccountBothAddressTheItem) {
  auto store = make_libsecret_store();
  ASSERT_TRUE(store->write("ServiceA", "same", "a"));
  ASSERT_TRUE(store->write("ServiceB", "same", "b"));
  ASSERT_TRUE(store->write("ServiceA", "other", "c"));
  EXPECT_EQ(store->read("ServiceA", "same").value_or(""), "a");
  EXPECT_EQ(store->read("ServiceB", "same").value_or(""), "b");
  EXPECT_EQ(store->read("ServiceA", "other").value_or(""), "c");
}

TEST(LibsecretStore, ConcurrentWritersDoNotCorruptEachOther) {
  auto store = make_libsecret_store();
  std::vector<std::thread> threads;
  // One slot per thread, so the counters need no lock. A round can add two failures, one for the
  // write and one for the read, so a slot reaches 50 at most.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string account = "thread-" + std::to_string(t);
        const std::string value = account + "-value-" + std::to_string(i);
        if (!store->write(kService, account, value)) ++failures[t];
        auto read = store->read(kService, account);
        if (!read || *read != value) ++failures[t];
      }
    });
  }
  // The counters are read only after every writer has finished.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace corvanel::keychain
