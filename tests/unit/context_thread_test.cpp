// The configuration thread of start-up: its name and stack, and the two fatal exits.
#include <pthread.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"

namespace corvanel::app {
namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAn8MiBStack) {
  // Linux thread names hold at most 15 characters and a zero byte, which is why 16 is enough.
  char name[16] = {};
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t main_thread = pthread_self();
  // The builder writes to locals of this test by reference, and they are read right after the
  // call. That works because build_context_on_thread returns the built Context, so the thread's
  // work is done by then.
  config::Context context = build_context_on_thread([&] {
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    // Fills the attributes with the running thread's real values; they own resources and have to
    // be destroyed.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(pthread_self(), main_thread);
    config::Context built;
    built.app.product_name = "made on the thread";
    return built;
  });
  EXPECT_EQ(context.app.product_name, "made on the thread");
  EXPECT_TRUE(other_thread);
  EXPECT_STREQ(name, "ctx-builder");
  // At least, not exactly: the system may round a stack size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ContextThreadDeathTest, AFailingBuilderExits101AfterTheThreadsReport) {
  // This style runs the test anew in a fresh process instead of continuing in a fork, which suits
  // code that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_context_on_thread([]() -> config::Context {
                throw config::ContextError("version: not a semantic version: 0.1");
              }),
              ::testing::ExitedWithCode(101),
              "thread 'ctx-builder' failed: version: not a semantic version: 0.1\n"
              "error: the generated configuration failed during its creation\n");
}

TEST(ContextThreadDeathTest, AThreadThatCannotStartExits101WithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second argument stands in for pthread_create and reports EAGAIN, so the builder is not
  // run.
  EXPECT_EXIT(build_context_on_thread([] { return config::Context(); },
                                      [](pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                         void*) { return EAGAIN; }),
              ::testing::ExitedWithCode(101),
              "error: unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

}  // namespace
}  // namespace corvanel::app
