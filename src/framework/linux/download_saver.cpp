/*
 * Saves WebKit downloads by writing to a temporary file in the target's folder and renaming it
 * once complete, so the target name never shows a half-written file. Each started download gets
 * three handlers: one settles the target and attaches a `Transfer`, one cleans up after failure,
 * one does the rename. They share that `Transfer`, whose `partial` path is emptied once there is
 * nothing left to move or delete. Outcomes go to one process-wide reporter.
 */
#include "framework/linux/download_saver.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/glib_ptr.h"
#include "framework/downloads.h"

namespace corvanel::framework {
namespace {

// Starts empty, and outcomes reported before a reporter is set are dropped.
DownloadReporter& reporter() {
  static DownloadReporter report;
  return report;
}

}  // namespace

void set_download_reporter(DownloadReporter report) {
  reporter() = std::move(report);
}

// Reduces a suggested name to a bare file name that does not start with a dot. "../../a.txt"
// becomes "a.txt" and "x\.profile" becomes "profile"; backslashes count as separators too.
std::string safe_download_name(const std::string& suggested) {
  std::string name = suggested;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  // For a name that is empty or all dots the search yields npos, which erases everything; the next
  // test then turns it into "download".
  name.erase(0, name.find_first_not_of('.'));
  if (name.find_first_not_of('.') == std::string::npos) return "download";
  return name;
}

}  // namespace corvanel::framework

namespace corvanel::framework::gtk {
namespace {

// One download on its way: the file it is written to first and the one it becomes.
struct Transfer {
  // Empty once the file has been renamed or removed.
  std::string partial;
  std::string target;
};

void report(DownloadOutcome outcome) {
  if (const DownloadReporter& report = framework::reporter(); report) report(outcome);
}

std::string download_folder() {
  // Null when the user's directories are not configured. The string belongs to GLib, unlike the
  // fallback built below, which has to be freed.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr) {
    return dir;
  }
  const GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

// Where the user wants the file, or empty when the dialog was cancelled.
std::string ask_target(GtkWidget* parent, const std::string& name) {
  // An empty value counts as unset. With "/tmp/d" and "a.pdf" the target is "/tmp/d/a.pdf", and no
  // dialog or overwrite question appears.
  if (const char* fixed = std::getenv("CORVANEL_DOWNLOAD_DIR");
      fixed != nullptr && *fixed != '\0') {
    const GCharPtr path(g_build_filename(fixed, name.c_str(), nullptr));
    return path.get();
  }
  GtkWindow* window = parent != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(parent)) : nullptr;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      "Save File", window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const std::string folder = download_folder();
  // The folder may not exist yet, above all the fallback, and the chooser needs one it can open.
  g_mkdir_with_parents(folder.c_str(), 0700);
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::string target;
  // Blocks this handler in a nested main loop, because the destination must be known on return.
  // Other events, including those of other downloads, are handled meanwhile.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    const GCharPtr chosen(gtk_file_chooser_get_filename(chooser));
    // A choice without a local path gives null and leaves `target` empty, which the caller treats
    // like a cancelled dialog.
    if (chosen) target = chosen.get();
  }
  g_object_unref(native);
  return target;
}

// A fresh, empty file beside `target`, so the rename into place stays on one file system.
std::string make_partial(const std::string& target) {
  const GCharPtr dir(g_path_get_dirname(target.c_str()));
  const GCharPtr pattern(g_build_filename(dir.get(), ".download-XXXXXX.part", nullptr));
  // Replaces the X's in `pattern` in place, so the same buffer afterwards holds the real path. It
  // fails, for example, when the folder is missing or not writable.
  const int fd = g_mkstemp(pattern.get());
  if (fd < 0) return {};
  // Only the reserved name is needed; WebKit opens the file itself.
  close(fd);
  return pattern.get();
}

// Returns TRUE on every path, telling WebKit that the destination has been dealt with.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer parent) {
  const std::string target = ask_target(static_cast<GtkWidget*>(parent),
                                        framework::safe_download_name(suggested ? suggested : ""));
  // Nothing is reported here: cancelling makes WebKit emit "failed", and `on_failed` reports
  // "cancelled".
  if (target.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string partial = make_partial(target);
  // A failed temporary file and a failed conversion both leave `uri` null, so one test covers
  // them.
  const GCharPtr uri(partial.empty() ? nullptr
                                     : g_filename_to_uri(partial.c_str(), nullptr, nullptr));
  if (!uri) {
    webkit_download_cancel(download);
    report({false, {}, "Cannot write to " + target});
    return TRUE;
  }
  // The download owns the record and frees it when it goes.
  g_object_set_data_full(G_OBJECT(download), "corvanel-transfer", new Transfer{partial, target},
                         [](gpointer data) { delete static_cast<Transfer*>(data); });
  // `make_partial` has already created the file, and WebKit refuses an existing destination unless
  // overwriting is allowed.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

// Null for a download that failed or was cancelled before its destination was set.
Transfer* transfer_of(WebKitDownload* download) {
  return static_cast<Transfer*>(g_object_get_data(G_OBJECT(download), "corvanel-transfer"));
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Transfer* transfer = transfer_of(download);
  const bool cancelled =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  if (transfer != nullptr) {
    g_unlink(transfer->partial.c_str());
    // Tells `on_finished`, which runs after this, that there is nothing to rename.
    transfer->partial.clear();
  }
  report({false, {}, cancelled ? "cancelled" : (error != nullptr ? error->message : "failed")});
}

void on_finished(WebKitDownload* download, gpointer) {
  Transfer* transfer = transfer_of(download);
  // "finished" follows "failed" as well; the partial file is gone then.
  if (transfer == nullptr || transfer->partial.empty()) return;
  // Replaces an existing target in one step; the user confirmed that in the save dialog, if one
  // was shown.
  if (g_rename(transfer->partial.c_str(), transfer->target.c_str()) != 0) {
    g_unlink(transfer->partial.c_str());
    report({false, {}, "Cannot write " + transfer->target});
  } else {
    report({true, transfer->target, {}});
  }
  transfer->partial.clear();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer parent) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), parent);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

// `parent` is kept as a plain pointer without a reference, so it must outlive the downloads of
// `context`.
void install_download_saver(WebKitWebContext* context, GtkWidget* parent) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), parent);
}

}  // namespace corvanel::framework::gtk
