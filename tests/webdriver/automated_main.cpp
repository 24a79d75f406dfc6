// The program as it ships, plus what the interface tests drive it with:
//   --automation          the main window accepts WebDriver sessions (framework/automation.h);
//                         the WebDriver capabilities pass this flag, and later launches (the
//                         desktop's hand-over of a callback URL) come without it
//   CORVANEL_TEST_EVENTS  the start-up record of the process tests, plus one line per answered
//                         command ({"event": "command", name, received_ms, answered_ms}); every
//                         line carries its wall-clock time "at_ms" (ms since the Unix epoch), the
//                         clock a page reads as performance.timeOrigin + performance.now()
#include <chrono>
#include <string_view>

#include "app/app.h"
#include "framework/automation.h"
#include "support/event_record.h"

namespace {

constexpr std::string_view kAutomationFlag = "--automation";

double wall_clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == flag) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  corvanel::app::RunOptions options;
  if (auto record = corvanel::test_support::file_event_record()) {
    options.event_record = [record](const corvanel::Json& event) {
      corvanel::Json timed = event;
      timed["at_ms"] = wall_clock_ms();
      record(timed);
    };
    options.command_record = [record](std::string_view command, double received_ms,
                                      double answered_ms) {
      record({{"event", "command"},
              {"name", command},
              {"received_ms", received_ms},
              {"answered_ms", answered_ms},
              {"at_ms", answered_ms}});
    };
  }
  if (has_flag(argc, argv, kAutomationFlag)) {
    options.automation = corvanel::framework::make_webdriver_automation();
  }
  corvanel::app::run(argc, argv, options);
}
