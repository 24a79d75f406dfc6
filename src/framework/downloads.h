// Files the page downloads (the PDF report): the shell asks where to save each one, writes it
// under a name of its own choosing and tells the page how it went.
#pragma once

#include <functional>
#include <string>

namespace corvanel::framework {

struct DownloadOutcome {
  bool saved = false;
  std::string path;   // where the file now is, when saved
  std::string error;  // why not, otherwise ("cancelled" when the user closed the dialog)
};

using DownloadReporter = std::function<void(const DownloadOutcome&)>;

// Receives every finished, failed or cancelled download. Main thread.
void set_download_reporter(DownloadReporter reporter);

// The name a download is saved under: the last segment of `suggested` without leading dots, or
// "download" when nothing is left, so no outside name can point into another folder.
std::string safe_download_name(const std::string& suggested);

}  // namespace corvanel::framework
