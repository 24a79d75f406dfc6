// The placement rule on a real GTK window under Xvfb (one 1920x1080 monitor, no window manager).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/main_loop.h"
#include "shell/shell.h"

namespace corvanel::shell {
namespace {

using gui_test::spin_until;

Point position_of(GtkWindow* window) {
  gint x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  return {x, y};
}

class Placement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window_, 1400, 900);
  }
  void TearDown() override { gtk_widget_destroy(GTK_WIDGET(window_)); }

  // Moves the window and waits until it has settled where the rule wants it.
  bool moved_to(Point requested, Point expected) {
    gtk_window_move(window_, requested.x, requested.y);
    return spin_until([&] { return position_of(window_) == expected; });
  }

  GtkWindow* window_ = nullptr;
};

TEST_F(Placement, PullsTheWindowBackOntoItsMonitor) {
  attach_main_window_placement(window_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }));

  EXPECT_TRUE(moved_to({-1500, 10}, {-1350, 10})) << position_of(window_).x;
  EXPECT_TRUE(moved_to({1900, 500}, {1870, 500})) << position_of(window_).x;
  EXPECT_TRUE(moved_to({100, 1060}, {100, 1030})) << position_of(window_).y;
}

// The same moves without the rule land where they were asked to: the server itself clamps
// nothing, so what the test above sees is the rule's doing.
TEST_F(Placement, WithoutTheRuleTheServerLeavesTheWindowOffScreen) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }));
  EXPECT_TRUE(moved_to({-1500, 10}, {-1500, 10}));
}

}  // namespace
}  // namespace corvanel::shell
