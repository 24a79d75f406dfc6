// The relay's GTK host on real windows under Xvfb (no window manager).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gui/main_loop.h"
#include "oauth/oauth.h"
#include "shell/shell.h"

namespace corvanel::shell {
namespace {

// Feeds the relay the arguments of a second launch, program path and callback URL, against a host
// working on real GTK windows. The fixture gives the host one function that returns the main
// window and one that records events in emitted_, and the tests compare that record with the state
// of the windows.
constexpr const char* kExe = "/usr/bin/corvanel";
constexpr const char* kCallback = "dovirovaziv://auth/callback?code=x&state=y";

using gui_test::spin_until;

class RelayHostGtk : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The last callback outlives a single test, and all tests here use the same URL; without
    // clearing it, a later test's first delivery would count as a repeat.
    oauth::clear_last_callback();
    main_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // main_ is read at each call, so a test can take the window away after the host is made.
    host_ = make_gtk_relay_host([this] { return main_; },
                                [this](std::string_view event, std::string payload) {
                                  emitted_.push_back(std::string(event) + " " + payload);
                                });
  }
  void TearDown() override {
    if (main_ != nullptr) gtk_widget_destroy(GTK_WIDGET(main_));
  }

  void show(GtkWindow* window) {
    gtk_widget_show_all(GTK_WIDGET(window));
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  }

  GtkWindow* main_ = nullptr;
  std::vector<std::string> emitted_;
  std::unique_ptr<RelayHost> host_;
};

TEST_F(RelayHostGtk, RepeatedCallbackBringsTheWindowBackToFront) {
  show(main_);
  GtkWindow* other = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  show(other);
  Relay relay(*host_, "oauth-callback", "dovirovaziv");

  relay.on_second_instance({kExe, kCallback}, "/");
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(main_); }));
  // Takes the focus away again, so the last check can only pass if the repeat itself raises the
  // window.
  gtk_window_present(other);
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(other); }));
  relay.on_second_instance({kExe, kCallback}, "/");

  EXPECT_TRUE(spin_until([&] { return gtk_window_is_active(main_); }));
  // Two deliveries leave one entry; the inner quotes are there because the payload is JSON text.
  EXPECT_EQ(emitted_, std::vector<std::string>{
                          R"(oauth-callback "dovirovaziv://auth/callback?code=x&state=y")"});
  gtk_widget_destroy(GTK_WIDGET(other));
}

TEST_F(RelayHostGtk, HiddenWindowStaysHidden) {
  Relay relay(*host_, "oauth-callback", "dovirovaziv");
  relay.on_second_instance({kExe, kCallback}, "/");
  relay.on_second_instance({kExe, kCallback}, "/");
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main_)));
  EXPECT_EQ(emitted_.size(), 1u);
}

TEST_F(RelayHostGtk, NoMainWindowNoEvent) {
  gtk_widget_destroy(GTK_WIDGET(main_));
  // Keeps TearDown from destroying the window a second time.
  main_ = nullptr;
  Relay relay(*host_, "oauth-callback", "dovirovaziv");
  relay.on_second_instance({kExe, kCallback}, "/");
  EXPECT_TRUE(emitted_.empty());
  // The URL is remembered although no event went out.
  EXPECT_TRUE(oauth::is_callback_already_emitted(kCallback));
}

}  // namespace
}  // namespace corvanel::shell
