// The bodies of the local file and link commands, over the shell's services.
#include "app/app.h"
#include "shell/shell.h"

namespace corvanel::app {

void bind_local_file_bodies(CommandBodies& bodies, const AppDirs& dirs) {
  bodies.delete_local_file = [dirs](std::string path) -> std::expected<std::string, std::string> {
    const auto folder = ensure_capture_folder(dirs);
    if (!folder) return std::unexpected(folder.error());
    return shell::delete_local_file(path, *folder);
  };
  bodies.shell_open = [](std::string url) -> std::expected<Null, std::string> {
    if (auto opened = shell::shell_open(url); !opened) return std::unexpected(opened.error());
    return Null{};
  };
}

}  // namespace corvanel::app
