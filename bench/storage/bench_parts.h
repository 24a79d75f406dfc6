// The two halves of the blob storage benchmark and what they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "storage/storage.h"
#include "timing.h"

namespace corvanel::bench {

// The emulator's account and the command bodies bound to it, as the application binds them.
struct StorageSetup {
  std::shared_ptr<const storage::Services> services;
  std::shared_ptr<const app::CommandBodies> bodies;
  std::string account;
  std::string token;  // an account SAS (containers and blobs, every permission), no leading "?"
};

// 31 * sum + byte over every byte, modulo 2^32: the same sum the page computes.
inline std::uint32_t checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : bytes) sum = sum * 31 + byte;
  return sum;
}

// Uploads `count` small blobs, then times list_blobs_detailed through the command table beside
// the same listing GETs made with libcurl and no parsing. Prints its figures; false on a failure.
bool run_listing_bench(const StorageSetup& setup, int count, int rounds);

// Uploads a blob of `megabytes`, then times fetch_azure_blob_bytes from a page of a real main
// window until the page holds the array of numbers, beside the naive JSON round trip. Needs a
// display and gtk_init. Prints its figures; false on a failure.
bool run_bytes_bench(const StorageSetup& setup, const std::string& scratch, int megabytes,
                     int rounds);

}  // namespace corvanel::bench
