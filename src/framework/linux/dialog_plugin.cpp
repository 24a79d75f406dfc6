/*
 * Turns JSON dialog requests into GTK message boxes and file choosers, and answers them later
 * through the `done` callback that came with the call. A registered body looks up the parent
 * window, hands the payload to `show_message` or `show_chooser` and returns at once. Each dialog
 * carries its own state, holding `done`, until its "response" handler moves the callback out,
 * destroys the dialog and answers. Payload fields are read leniently: a missing or mistyped one
 * counts as its default. The last function registers these bodies together with the notification
 * and window ones.
 */
#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "framework/framework.h"
#include "framework/linux/gtk_plugins.h"

namespace corvanel::framework::gtk {
namespace {

using plugins::Caller;
using plugins::Done;
using plugins::Grants;
using plugins::Json;

// Falls back when `obj` is no object, the key is missing or its value is not a string. A string
// that is present but empty is returned as it is. The `contains` test has to come before the
// indexing, since a const object cannot be indexed by a key it lacks.
std::string text(const Json& obj, const char* key, const std::string& fallback = {}) {
  return obj.is_object() && obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>()
                                                                      : fallback;
}

// Only a JSON `true` counts; 1, "true" and a missing key all read as false.
bool flag(const Json& obj, const char* key) {
  return obj.is_object() && obj.contains(key) && obj[key].is_boolean() && obj[key].get<bool>();
}

// GTK calls the response handlers from C: nothing may unwind through it.
template <typename F>
void answer_without_throwing(F&& body) noexcept {
  // The function is noexcept, so an exception let past these handlers would end the process.
  // Logging is all that happens: the caller of the dialog is not told.
  try {
    body();
  } catch (const std::exception& e) {
    write_error_line(std::string("answering a dialog failed: ") + e.what());
  } catch (...) {
    write_error_line("answering a dialog failed");
  }
}

// Any other kind, including the empty string of a payload without one, shows as information.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// The dialog owns `done` until the user answers; destroying the dialog frees it.
struct MessageState {
  Done done;
  bool boolean_answer = false;
};

// Needs at least one button, because the first in the list becomes the default response. With
// `boolean_answer` the caller gets true or false, without it null whatever was pressed.
void show_message(GtkWindow* parent, const Json& p,
                  std::vector<std::pair<std::string, int>> buttons, bool boolean_answer,
                  Done done) {
  // The message goes through "%s" so that a percent sign in it, as in "50% done", is shown rather
  // than read as a format directive.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(text(p, "kind")),
                             GTK_BUTTONS_NONE, "%s", text(p, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text(p, "title").c_str());
  for (const auto& [label, response] : buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().second);
  auto* state = new MessageState{std::move(done), boolean_answer};
  g_object_set_data_full(G_OBJECT(dialog), "corvanel-state", state,
                         [](gpointer s) { delete static_cast<MessageState*>(s); });
  // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
  // can cast. The state therefore travels on the dialog object, not in a capture.
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
        answer_without_throwing([d, response] {
          auto* s = static_cast<MessageState*>(g_object_get_data(G_OBJECT(d), "corvanel-state"));
          if (s == nullptr || !s->done) return;
          // Both values are taken out first, since the state belongs to the dialog and must not be
          // read once that is destroyed.
          Done done = std::move(s->done);
          const bool boolean_answer = s->boolean_answer;
          gtk_widget_destroy(GTK_WIDGET(d));  // frees the state
          // Closing the dialog without a button arrives as GTK_RESPONSE_DELETE_EVENT, which is
          // neither YES nor OK, so a question dismissed that way answers false.
          done(boolean_answer ? Json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK)
                              : Json(nullptr));
        });
      }),
      nullptr);
  gtk_widget_show_all(dialog);
}

// Adds one chooser filter per entry of "filters"; without such an array the chooser shows files
// unfiltered.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array())
    return;
  for (const Json& f : options["filters"]) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text(f, "name").c_str());
    if (f.is_object() && f.contains("extensions") && f["extensions"].is_array()) {
      for (const Json& ext : f["extensions"]) {
        // Extensions come without the dot: "png" becomes the pattern "*.png". Entries that are not
        // strings are skipped.
        if (ext.is_string())
          gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// With `multiple` the answer is an array even for one file, ["/a/b.txt"]; otherwise it is the bare
// "/a/b.txt". GTK leaves out files that have no local path, so the list can be empty after an
// accepted dialog, and a single choice is then null.
Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  Json paths = Json::array();
  for (GSList* it = files; it != nullptr; it = it->next) {
    paths.push_back(static_cast<const char*>(it->data));
  }
  // The list and its strings belong to the caller; the JSON array already holds copies.
  g_slist_free_full(files, g_free);
  if (multiple) return paths;
  return paths.empty() ? Json(nullptr) : paths[0];
}

void show_chooser(GtkWindow* parent, const Json& payload, bool save, Done done) {
  // `options` may end up null or some other non-object here. `text`, `flag` and `add_filters`
  // check for that themselves, so no further test is needed.
  const Json options = payload.is_object() ? payload.value("options", Json::object()) : Json();
  // "directory" and "multiple" are ignored when saving, which always yields one file name.
  const bool directory = !save && flag(options, "directory");
  const bool multiple = !save && flag(options, "multiple");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      text(options, "title").c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  // An existing folder is simply opened. Otherwise a save splits the path, "/home/a/x.txt" giving
  // folder "/home/a" and proposed name "x.txt", while an open dialog tries to select the file
  // itself.
  if (const std::string path = text(options, "defaultPath"); !path.empty()) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (save) {
      const GCharPtr dir(g_path_get_dirname(path.c_str()));
      const GCharPtr base(g_path_get_basename(path.c_str()));
      // If the folder does not exist the proposed name is still filled in, and the chooser keeps
      // its own starting folder.
      if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, dir.get());
      }
      gtk_file_chooser_set_current_name(chooser, base.get());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
  struct State {
    Done done;
    bool multiple;
  };
  // The handler's data lives as long as the connection, which the dialog ends when it goes.
  g_signal_connect_data(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
        answer_without_throwing([d, response, data] {
          auto* state = static_cast<State*>(data);
          if (!state->done) return;
          Done done = std::move(state->done);
          // The selection is read before the dialog is destroyed, while the chooser can still
          // report it. Every response other than ACCEPT answers null.
          Json answer = response == GTK_RESPONSE_ACCEPT
                            ? chosen_paths(GTK_FILE_CHOOSER(d), state->multiple)
                            : Json(nullptr);
          gtk_native_dialog_destroy(d);
          // Drops the reference the dialog was made with; `state` goes with it.
          auto owned = GObjectPtr<GtkNativeDialog>::adopt(d);
          done(std::move(answer));
        });
      }),
      new State{std::move(done), multiple},
      [](gpointer data, GClosure*) { delete static_cast<State*>(data); }, GConnectFlags(0));
  // Returns without waiting; the answer comes from the main loop when the user closes the dialog.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

void add_dialog_bodies(plugins::Plugins& plugins, ParentWindow parent) {
  // Copied into every body and run per call, so the parent is the window that is active when the
  // dialog opens, not at registration. A null result gives a dialog without a parent.
  const auto window = [parent]() -> GtkWindow* {
    if (parent) return parent();
    GApplication* app = g_application_get_default();
    return app != nullptr && GTK_IS_APPLICATION(app)
               ? gtk_application_get_active_window(GTK_APPLICATION(app))
               : nullptr;
  };
  plugins.add_async(
      "plugin:dialog|message", [window](const Caller&, const Grants&, const Json& p, Done done) {
        show_message(window(), p, {{text(p, "okButtonLabel", "_OK"), GTK_RESPONSE_OK}}, false,
                     std::move(done));
      });
  // "No" comes first and so is the default: pressing Enter straight away does not agree to
  // anything.
  plugins.add_async("plugin:dialog|ask",
                    [window](const Caller&, const Grants&, const Json& p, Done done) {
                      show_message(window(), p,
                                   {{text(p, "noButtonLabel", "_No"), GTK_RESPONSE_NO},
                                    {text(p, "yesButtonLabel", "_Yes"), GTK_RESPONSE_YES}},
                                   true, std::move(done));
                    });
  // Differs from "ask" only in its buttons. Cancel is the default here and answers false; OK
  // answers true.
  plugins.add_async("plugin:dialog|confirm",
                    [window](const Caller&, const Grants&, const Json& p, Done done) {
                      show_message(window(), p,
                                   {{text(p, "cancelButtonLabel", "_Cancel"), GTK_RESPONSE_CANCEL},
                                    {text(p, "okButtonLabel", "_OK"), GTK_RESPONSE_OK}},
                                   true, std::move(done));
                    });
  plugins.add_async("plugin:dialog|open",
                    [window](const Caller&, const Grants&, const Json& p, Done done) {
                      show_chooser(window(), p, false, std::move(done));
                    });
  plugins.add_async("plugin:dialog|save",
                    [window](const Caller&, const Grants&, const Json& p, Done done) {
                      show_chooser(window(), p, true, std::move(done));
                    });
}

}  // namespace corvanel::framework::gtk

namespace corvanel::framework {

void add_gtk_plugin_bodies(plugins::Plugins& bodies) {
  // The empty `ParentWindow` makes dialogs use the application's active window.
  gtk::add_dialog_bodies(bodies, {});
  gtk::add_notification_bodies(bodies);
  // The application opens one window, "main": its first application window.
  gtk::add_window_bodies(bodies, [](const std::string& label) -> GtkWindow* {
    GApplication* app = g_application_get_default();
    if (app == nullptr || !GTK_IS_APPLICATION(app) || label != "main") return nullptr;
    GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
    // GTK orders this list by recent focus, and dialogs join the application of their parent, so
    // the head may be a dialog. The type test passes over those. The list belongs to the
    // application and must not be freed.
    for (GList* it = windows; it != nullptr; it = it->next) {
      if (GTK_IS_APPLICATION_WINDOW(it->data)) return GTK_WINDOW(it->data);
    }
    return nullptr;
  });
}

}  // namespace corvanel::framework
