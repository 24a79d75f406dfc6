/*
 * Registers storage, then design, then compare routes; where patterns overlap, the earliest
 * registered wins.
 */
#include "server/routes.h"

namespace corvanel::backend {

void add_all_routes(Router& router, Services& services) {
  add_storage_routes(router, services);
  add_design_routes(router, services);
  add_compare_routes(router, services);
}

}  // namespace corvanel::backend
