// Blob storage benchmark against the blob storage emulator (Azurite, started on a free loopback
// port with a random key), each figure beside a reference measured in the same run:
//
//   storage_bench [--blobs N] [--megabytes M] [--rounds R] [--only listing|bytes]
//
// 1. list_blobs_detailed over N blobs (default 5000) through the command table, beside the same
//    listing GETs made with libcurl and no parsing, as a ratio (target <= 1.2).
// 2. fetch_azure_blob_bytes of an M MB blob (default 8) from a page of a real main window, until
//    the page holds the array of numbers, beside the naive JSON round trip (target <= 0.35 s).
//    Needs a display (scripts/with-display); bench/storage/run runs both.
// Figures are medians over R rounds (default 5).
#include <curl/curl.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_parts.h"
#include "private_home.h"
#include "support/app_folders.h"
#include "support/azurite.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int blobs = 5000, megabytes = 8, rounds = 5;
  std::string only;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 == argc) {
      only = "?";
    } else if (flag == "--blobs") {
      blobs = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--megabytes") {
      megabytes = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--only") {
      only = argv[i + 1];
    } else {
      only = "?";
    }
    if (only != "" && only != "listing" && only != "bytes") {
      std::fprintf(stderr,
                   "usage: storage_bench [--blobs N] [--megabytes M] [--rounds R] "
                   "[--only listing|bytes]\n");
      return 2;
    }
  }
  using namespace corvanel;
  const fs::path root = test_support::make_temp_dir("storage-bench");
  if (root.empty()) return 2;
  corvanel::bench::use_private_home(root);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int status = 1;
  {
    test_support::Azurite azurite;
    if (azurite.started()) {
      bench::StorageSetup setup;
      setup.services = std::make_shared<const storage::Services>(
          storage::Services{http::make_client(),
                            {".blob.core.windows.net", ".azure-api.net", ".ciamlogin.com",
                             "login.microsoftonline.com", azurite.origin()},
                            azurite.endpoint_pattern()});
      auto bodies = std::make_shared<app::CommandBodies>();
      app::bind_storage_bodies(*bodies, setup.services, test_support::app_folders_under(root));
      setup.bodies = bodies;
      setup.account = test_support::Azurite::kAccount;
      setup.token = azurite.account_sas();
      std::printf("Blob storage benchmark against Azurite on %s\n\n", azurite.origin().c_str());
      bool ok = true;
      if (only.empty() || only == "listing") {
        ok = bench::run_listing_bench(setup, blobs, rounds) && ok;
        std::printf("\n");
      }
      if (ok && (only.empty() || only == "bytes")) {
        if (!gtk_init_check(&argc, &argv)) {
          std::fprintf(stderr, "no display: run under scripts/with-display\n");
          ok = false;
        } else {
          ok = bench::run_bytes_bench(setup, (root / "window").string(), megabytes, rounds);
        }
      }
      status = ok ? 0 : 1;
    } else {
      std::fprintf(stderr, "Azurite did not start (run scripts/setup)\n");
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
