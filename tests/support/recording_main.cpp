// The program as it ships, plus the start-up record that the process tests read.
#include "app/app.h"
#include "support/event_record.h"

int main(int argc, char** argv) {
  corvanel::app::RunOptions options;
  options.event_record = corvanel::test_support::file_event_record();
  corvanel::app::run(argc, argv, options);
}
