// The test build of the application (corvanel_e2e_app) as a child process under the display and
// session bus of scripts/with-display, with XDG folders of its own and the probe's report.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"

namespace corvanel::e2e {

// The program the desktop starts for the app's URLs: the shipped one plus the start-up record.
inline const std::string kRealApp = CORVANEL_BINARY_DIR "/tests/corvanel_recording";
inline const std::string kProbeApp = CORVANEL_BINARY_DIR "/tests/e2e/corvanel_e2e_app";
// Only a hung run waits this long; nothing passes or fails by the clock.
inline constexpr std::chrono::seconds kPatience{90};

// A temporary folder holding the XDG folders, the report and the test records; removed at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string report_path() const { return root_ + "/report.json"; }
  std::string events_path() const { return root_ + "/events.jsonl"; }

  // A launcher with the sandbox's XDG folders and test record, plus `env` (empty value: unset).
  GSubprocessLauncher* launcher(const std::map<std::string, std::string>& env = {}) const;

  // The probe's last report, or an empty object.
  Json report() const;
  // The test records of the running application, one per line.
  std::vector<Json> events() const;

 private:
  std::string root_;
};

// One run of the probe application. Ends it (SIGKILL) if the test did not.
class RunningApp {
 public:
  // Runs `executable` (the probe application unless given) with the sandbox's environment.
  RunningApp(const Sandbox& sandbox, const std::map<std::string, std::string>& env,
             const std::string& executable = kProbeApp);
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  bool started() const { return process_ != nullptr; }
  bool running() const;
  // Waits until `done` holds (true) or the process ends or kPatience passes (false).
  bool wait_for(const std::function<bool()>& done) const;
  // Asks the running instance to quit over the session bus and waits for it; its exit status,
  // or nullopt when it did not end by itself. `err` receives what it wrote to standard error.
  std::optional<int> quit(std::string* err = nullptr);

 private:
  static inline int runs_ = 0;
  std::string stderr_path_;
  GSubprocess* process_ = nullptr;
};

// What a probe that runs one command reports, read once it has answered and the app has quit.
struct ProbeAnswer {
  bool answered = false;  // the report got its "keys" (or an "error") in time
  Json report;
  std::optional<int> exit_status;
  std::string err;  // what the app wrote to standard error
};

// Waits for the probe's answer (the report is rewritten member by member: the keys come after
// the result), then asks the app to quit.
ProbeAnswer await_probe_answer(const Sandbox& sandbox, RunningApp& app);

// Runs `argv` to its end with `launcher`; whether it exited with status 0.
bool run_to_success(GSubprocessLauncher* launcher, const std::vector<std::string>& argv);

}  // namespace corvanel::e2e
