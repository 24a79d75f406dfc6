/*
 * Passes the command line straight to the application's run function.
 */
#include "app/app.h"

int main(int argc, char** argv) {
  corvanel::app::run(argc, argv);
}
