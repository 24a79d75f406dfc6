// The capture web context is separate from the main window's: captured sites never see the
// application's page scheme or its command bridge, and their cookies stay out of the app's own
// store. Its cookies persist (WebKitGTK keeps them in memory unless told otherwise), which is what
// lets a site login from the login window carry over to the next call and the next launch.
#include <fcntl.h>
#include <fmt/core.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "capture/capture.h"
#include "capture/linux/web_context.h"

#ifndef CORVANEL_CAPTURE_SANDBOX
#define CORVANEL_CAPTURE_SANDBOX 1
#endif

namespace corvanel::capture {
namespace {

std::optional<WebDataFolders>& chosen_folders() {
  static std::optional<WebDataFolders> folders;
  return folders;
}

WebKitWebContext*& context_slot() {
  static WebKitWebContext* context = nullptr;
  return context;
}

// A private folder: created 0700 when missing; an existing one must be a real directory of
// ours, and is narrowed to 0700.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& path) {
  const auto fail = [&path](const char* why) {
    return std::unexpected(fmt::format("Capture web data folder {}: {}", path.string(), why));
  };
  if (path.empty() || !path.is_absolute()) return fail("not an absolute path");
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return fail(std::strerror(errno));
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP ? "is a symbolic link" : std::strerror(errno));
  struct stat info {};
  const bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
  const bool narrowed = ok && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  if (!ok) return fail("not owned by the current user");
  if (!narrowed) return fail(std::strerror(errno));
  return {};
}

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Nothing a captured page starts may land in the user's Downloads folder.
  webkit_download_cancel(download);
}

WebKitWebContext* make_context() {
  WebKitWebsiteDataManager* manager = nullptr;
  const auto& folders = chosen_folders();
  if (folders) {
    manager =
        webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                        "base-cache-directory", folders->cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  // Captures never log in through HTTP authentication, so nothing is read from or written to
  // the desktop's secret store.
  webkit_website_data_manager_set_persistent_credential_storage_enabled(manager, FALSE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  if (folders) {
    const std::string cookies = (folders->data / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context, CORVANEL_CAPTURE_SANDBOX ? TRUE : FALSE);
  g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
  return context;
}

}  // namespace

std::expected<void, std::string> use_web_data_folders(const WebDataFolders& folders) {
  if (context_slot() != nullptr) return std::unexpected("Capture web context already in use");
  if (auto made = make_private_folder(folders.data); !made) return made;
  if (auto made = make_private_folder(folders.cache); !made) return made;
  chosen_folders() = folders;
  return {};
}

namespace gtk {

WebKitWebContext* capture_web_context() {
  WebKitWebContext*& context = context_slot();
  if (context == nullptr) context = make_context();
  return context;
}

}  // namespace gtk
}  // namespace corvanel::capture
