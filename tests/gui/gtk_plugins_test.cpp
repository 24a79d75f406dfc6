// The GTK plug-in bodies under Xvfb: dialogs answer when the user closes them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "corvanel/access_data.h"
#include "framework/framework.h"
#include "framework/linux/gtk_plugins.h"

namespace corvanel::framework::gtk {
namespace {

using plugins::Json;
using plugins::Result;

// Caller handed to each call in these tests. A window query whose payload names no label is
// answered for the window "main".
const plugins::Caller kMain{"main", "main", true};

// Builds a new Plugins for each test, while GTK itself is set up once for the suite. Dialogs go
// through invoke_async, because their result comes only after a response; the other commands use
// invoke and have their result on return.
class GtkPlugins : public testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

  void SetUp() override {
    // The result holds either an authority or an error text, so it has to be checked before it is
    // dereferenced and moved from below.
    auto authority =
        access::Authority::resolve(access::data::kCapabilityJson, access::data::kPermissionsJson);
    ASSERT_TRUE(authority) << authority.error();
    plugins_ = std::make_unique<plugins::Plugins>(
        plugins::Dependencies{std::make_shared<const access::Authority>(std::move(*authority)),
                              AppDirs{},
                              {},
                              nullptr,
                              nullptr});
    // The parent lookup gives null, so the dialogs open without a parent window and the dialog
    // tests need no main window.
    add_dialog_bodies(*plugins_, [] { return static_cast<GtkWindow*>(nullptr); });
    add_notification_bodies(*plugins_);
  }

  // Starts the call, waits until its dialog is on screen, lets `act` answer it and returns the
  // call's result.
  template <typename Dialog>
  Result answer(const char* name, const Json& payload, const std::function<void(Dialog*)>& act) {
    // The callback writes here by reference, so this function must not return before the callback
    // has run; the last loop sees to that.
    std::optional<Result> result;
    plugins_->invoke_async(name, kMain, payload, [&](Result r) { result = std::move(r); });
    Dialog* dialog = nullptr;
    while (dialog == nullptr) {
      // FALSE keeps the iteration from blocking, so the list of toplevels is read again even when
      // no event is pending.
      gtk_main_iteration_do(FALSE);
      GList* windows = gtk_window_list_toplevels();
      for (GList* it = windows; it != nullptr; it = it->next) {
        // Both checks are needed: other toplevels may exist in the process, and a dialog that is
        // built but not yet shown is not ready for an answer.
        if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, dialog_type<Dialog>()) &&
            gtk_widget_get_visible(GTK_WIDGET(it->data))) {
          dialog = static_cast<Dialog*>(it->data);
        }
      }
      // Frees only the list; the windows in it belong to GTK.
      g_list_free(windows);
    }
    // Catches a body that answers by itself instead of waiting for the dialog's response.
    EXPECT_FALSE(result.has_value()) << "answered before the user acted";
    act(dialog);
    while (!result) gtk_main_iteration_do(FALSE);
    return *result;
  }

  // Maps the C type to its run-time GType. Whatever is not GtkMessageDialog counts as a file
  // chooser, so a third kind of dialog needs its own branch here.
  template <typename Dialog>
  static GType dialog_type() {
    if constexpr (std::is_same_v<Dialog, GtkMessageDialog>) return GTK_TYPE_MESSAGE_DIALOG;
    return GTK_TYPE_FILE_CHOOSER_DIALOG;
  }

  std::unique_ptr<plugins::Plugins> plugins_;
};

TEST_F(GtkPlugins, MessageDialogsAnswerWithTheButtonPressed) {
  struct Case {
    const char* name;
    int response;
    Json want;
  };
  // Closing the window instead of pressing a button counts as a refusal: confirm with
  // GTK_RESPONSE_DELETE_EVENT gives false. A message has nothing to decide, so it gives JSON null.
  const Case cases[] = {
      {"plugin:dialog|ask", GTK_RESPONSE_YES, true},
      {"plugin:dialog|ask", GTK_RESPONSE_NO, false},
      {"plugin:dialog|confirm", GTK_RESPONSE_OK, true},
      {"plugin:dialog|confirm", GTK_RESPONSE_DELETE_EVENT, false},
      {"plugin:dialog|message", GTK_RESPONSE_OK, nullptr},
  };
  for (const Case& c : cases) {
    Result r = answer<GtkMessageDialog>(
        c.name, {{"message", "Proceed?"}, {"title", "Corvanel"}, {"kind", "warning"}},
        [&](GtkMessageDialog* d) {
          // g_object_get hands out a copy of the string, which the caller has to free.
          gchar* text = nullptr;
          g_object_get(d, "text", &text, nullptr);
          EXPECT_STREQ(text, "Proceed?");
          g_free(text);
          // Emits the same signal as a click on the button, so the body's own response handling
          // runs.
          gtk_dialog_response(GTK_DIALOG(d), c.response);
        });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.want) << c.name << " " << c.response;
  }
}

TEST_F(GtkPlugins, FileChooserGivesThePathOrNull) {
  const auto dir = std::filesystem::temp_directory_path() / "gtk_plugins_chooser";
  std::filesystem::create_directories(dir);
  // Cancelling is a successful call whose value is JSON null, not an error.
  Result cancelled = answer<GtkFileChooserDialog>(
      "plugin:dialog|open", {{"options", {{"title", "Pick"}}}},
      [](GtkFileChooserDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, nullptr);

  const std::string target = (dir / "report.pdf").string();
  { std::ofstream(target) << "%PDF"; }
  // The default path names an existing file that also passes the pdf filter, so the chooser can
  // select it.
  Result opened = answer<GtkFileChooserDialog>(
      "plugin:dialog|open",
      {{"options",
        {{"defaultPath", target}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}}}},
      [](GtkFileChooserDialog* d) {
        // The chooser selects the default path once it has read the folder.
        for (bool selected = false; !selected;) {
          gtk_main_iteration_do(FALSE);
          gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
          selected = chosen != nullptr;
          g_free(chosen);
        }
        // Sent only after a file name is there, since accepting earlier would leave the chooser
        // without a selection to give back.
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
      });
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, target);
  std::filesystem::remove_all(dir);
}

TEST_F(GtkPlugins, NotificationsWithoutARunningApplicationSayWhy) {
  // This title is valid, so the error comes from the absent application and not from the payload.
  EXPECT_EQ(plugins_->invoke("plugin:notification|notify", kMain, {{"title", "Done"}}).error(),
            "notifications need the running application");
  EXPECT_EQ(*plugins_->invoke("plugin:notification|is_permission_granted", kMain, Json::object()),
            true);
  EXPECT_EQ(plugins_->invoke("plugin:notification|create_channel", kMain, Json::object()).error(),
            plugins::kNotSupported);
}

TEST_F(GtkPlugins, NotificationsGoThroughTheRegisteredApplication) {
  GApplication* app = G_APPLICATION(
      gtk_application_new("com.corvanel.desktop.test_notifications", G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  // GApplication sends notifications only once it is registered.
  ASSERT_TRUE(g_application_register(app, nullptr, &error)) << (error ? error->message : "");
  g_application_set_default(app);
  EXPECT_TRUE(
      plugins_->invoke("plugin:notification|notify", kMain,
                       {{"options", {{"title", "Capture finished"}, {"body", "x"}, {"id", 3}}}}));
  EXPECT_TRUE(plugins_->invoke("plugin:notification|cancel", kMain, {{"notifications", {3}}}));
  EXPECT_EQ(plugins_->invoke("plugin:notification|notify", kMain, {{"body", "no title"}}).error(),
            "missing notification title");
  // The default application is shared by the whole process and holds no reference, so it is
  // cleared before the object is released.
  g_application_set_default(nullptr);
  g_object_unref(app);
}

TEST_F(GtkPlugins, WindowQueriesDescribeTheWindow) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corvanel");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_widget_show_all(window);
  while (gtk_widget_get_allocated_width(window) != 640) gtk_main_iteration_do(TRUE);
  // Knows one label; null for another one becomes the "window not found" error checked below.
  add_window_bodies(*plugins_, [window](const std::string& label) {
    return label == "main" ? GTK_WINDOW(window) : nullptr;
  });
  const auto q = [&](const char* command, const Json& payload = Json::object()) {
    return plugins_->invoke(std::string("plugin:window|") + command, kMain, payload);
  };
  EXPECT_EQ(*q("title"), "Corvanel");
  EXPECT_EQ(*q("inner_size"), (Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ(*q("is_visible"), true);
  EXPECT_EQ(*q("is_resizable"), true);
  EXPECT_EQ(*q("is_maximized"), false);
  EXPECT_EQ(*q("scale_factor"), 1);
  EXPECT_EQ(*q("get_all_windows"), Json::array({"main"}));
  const Json monitor = *q("primary_monitor");
  EXPECT_GT(monitor["size"]["width"].get<int>(), 0) << monitor.dump();
  EXPECT_EQ(q("available_monitors")->size(), 1u);
  EXPECT_EQ(q("title", {{"label", "login"}}).error(), "window not found: login");
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace corvanel::framework::gtk
