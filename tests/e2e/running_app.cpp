/*
 * Runs the application as a child process in a throwaway folder and observes it from outside. The
 * sandbox supplies the environment, and the child's answers come back through files in that
 * folder, which are read afresh on each call. Waiting is polling: a condition is tested until it
 * holds, the child ends or the patience runs out. The sandbox must outlive the run, since its
 * destructor deletes the folder that the child writes to.
 */
#include "e2e/running_app.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvanel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAppId = "com.corvanel.desktop";
constexpr const char* kAppPath = "/com/corvanel/desktop";

// The condition is tested once more after giving up, because the process may have written its last
// output and ended between the two calls.
bool wait_until(const std::function<bool()>& done, const std::function<bool()>& give_up) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    if (give_up()) return done();
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

}  // namespace

// g_mkdtemp fills in the template in place. On failure the root stays empty, which tests check
// first and which keeps the destructor from removing anything.
Sandbox::Sandbox() {
  char tmpl[] = "/tmp/corvanel-e2e-XXXXXX";
  if (g_mkdtemp(tmpl) != nullptr) root_ = tmpl;
}

Sandbox::~Sandbox() {
  std::error_code ec;
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

// The caller owns the launcher and must unref it. The entries of `env` are applied last, so they
// can replace or unset the sandbox's own settings.
GSubprocessLauncher* Sandbox::launcher(const std::map<std::string, std::string>& env) const {
  GSubprocessLauncher* l = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    g_subprocess_launcher_setenv(l, name, (root_ + "/" + name).c_str(), TRUE);
  }
  g_subprocess_launcher_setenv(l, "CORVANEL_TEST_EVENTS", events_path().c_str(), TRUE);
  g_subprocess_launcher_setenv(l, "CORVANEL_E2E_REPORT", report_path().c_str(), TRUE);
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      g_subprocess_launcher_unsetenv(l, name.c_str());
    } else {
      g_subprocess_launcher_setenv(l, name.c_str(), value.c_str(), TRUE);
    }
  }
  return l;
}

Json Sandbox::report() const {
  std::ifstream in(report_path());
  std::stringstream text;
  text << in.rdbuf();
  // A missing or unparsable file gives a discarded value rather than an exception, so callers can
  // poll before the first report exists.
  Json report = Json::parse(text.str(), nullptr, false);
  return report.is_object() ? report : Json::object();
}

std::vector<Json> Sandbox::events() const {
  std::vector<Json> list;
  std::ifstream in(events_path());
  for (std::string line; std::getline(in, line);) {
    Json event = Json::parse(line, nullptr, false);
    // A line caught half-written doesn't parse and is skipped; a later call reads it whole.
    if (!event.is_discarded()) list.push_back(std::move(event));
  }
  return list;
}

RunningApp::RunningApp(const Sandbox& sandbox, const std::map<std::string, std::string>& env,
                       const std::string& executable)
    : stderr_path_(sandbox.root() + "/app-stderr-" + std::to_string(++runs_) + ".log") {
  GSubprocessLauncher* l = sandbox.launcher(env);
  g_subprocess_launcher_set_stderr_file_path(l, stderr_path_.c_str());
  process_ = g_subprocess_launcher_spawn(l, nullptr, executable.c_str(), nullptr);
  g_object_unref(l);
}

RunningApp::~RunningApp() {
  if (process_ == nullptr) return;
  if (running()) g_subprocess_force_exit(process_);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

bool RunningApp::running() const {
  // GLib clears the identifier once it has seen the child exit, which needs no main loop in the
  // test.
  return process_ != nullptr && g_subprocess_get_identifier(process_) != nullptr;
}

bool RunningApp::wait_for(const std::function<bool()>& done) const {
  return wait_until(done, [this] { return !running(); });
}

// The outcome of the gdbus call is ignored; what counts is whether the process ends. Standard
// error is read only after the wait, when it is complete. A run that was killed here or died from
// a signal has no exit status and gives nullopt.
std::optional<int> RunningApp::quit(std::string* err) {
  if (process_ == nullptr) return std::nullopt;
  const char* argv[] = {"gdbus",  "call",     "--session",
                        "--dest", kAppId,     "--object-path",
                        kAppPath, "--method", "org.gtk.Actions.Activate",
                        "quit",   "[]",       "{}",
                        nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
               GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr);
  const bool ended = wait_until([this] { return !running(); }, [] { return false; });
  if (!ended) g_subprocess_force_exit(process_);
  g_subprocess_wait(process_, nullptr, nullptr);
  if (err != nullptr) {
    std::ifstream in(stderr_path_);
    std::stringstream text;
    text << in.rdbuf();
    *err = text.str();
  }
  if (!ended || !g_subprocess_get_if_exited(process_)) return std::nullopt;
  return g_subprocess_get_exit_status(process_);
}

bool run_to_success(GSubprocessLauncher* launcher, const std::vector<std::string>& argv) {
  std::vector<const char*> raw;
  for (const auto& a : argv) raw.push_back(a.c_str());
  // The spawn call needs a null-terminated array; the pointers borrow from `argv`, which outlives
  // the call.
  raw.push_back(nullptr);
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, raw.data(), nullptr);
  if (process == nullptr) return false;
  const bool ok = g_subprocess_wait_check(process, nullptr, nullptr);
  g_object_unref(process);
  return ok;
}

ProbeAnswer await_probe_answer(const Sandbox& sandbox, RunningApp& app) {
  ProbeAnswer answer;
  answer.answered = app.wait_for([&] {
    const Json report = sandbox.report();
    return report.value("keys", Json()).is_array() || report.value("error", Json()).is_string();
  });
  answer.report = sandbox.report();
  // Quits even when no answer came, so a failing test still gets the exit status and the error
  // output.
  answer.exit_status = app.quit(&answer.err);
  return answer;
}

}  // namespace corvanel::e2e
