// Runs one blob command with the application's own HTTP client (the real trust stores) against
// the blob endpoint given, and prints "ok" or the command's error text (exit status 1). Used by
// the trust test inside a private mount namespace.
//
//   storage_probe <command> <endpoint pattern> <blob host suffix> <sas token>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "storage/storage.h"

// Maps each command name to a closure that makes one blob storage call, runs the one named on the
// command line and turns its outcome into a line of output and an exit status. The closures share
// one Services value and the same fixed account, container and blob names. Status 2 means a wrong
// argument count or an unknown command, and the latter prints nothing.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: storage_probe <command> <endpoint> <suffix> <token>\n");
    return 2;
  }
  using namespace corvanel;
  const std::string command = argv[1], endpoint = argv[2], token = argv[4];
  const storage::Services services{http::make_client(), {argv[3], "", "", "", ""}, endpoint};
  const std::string account = "acct1", container = "box", blob = "a.txt";
  const std::string blob_url = endpoint.substr(0, endpoint.find("{account}")) + account +
                               endpoint.substr(endpoint.find("{account}") + 9) + "/" + container +
                               "/" + blob + "?" + token;
  // Generic because the commands return different value types. It drops the value and keeps the
  // error text, with an empty string standing for success.
  auto error_of = [](const auto& result) -> std::string {
    return result ? std::string() : result.error();
  };
  const std::map<std::string, std::function<std::string()>> commands = {
      {"fetch_azure_blob_bytes",
       [&] {
         return error_of(
             storage::fetch_azure_blob_bytes(services, {account, container, blob, token}));
       }},
      {"fetch_azure_blob_content",
       [&] {
         return error_of(
             storage::fetch_azure_blob_content(services, {account, container, blob, token}));
       }},
      {"fetch_azure_container_files",
       [&] {
         return error_of(
             storage::fetch_azure_container_files(services, {account, container, token}));
       }},
      {"list_azure_containers",
       [&] { return error_of(storage::list_azure_containers(services, account, token)); }},
      {"download_blob_bytes",
       [&] {
         return error_of(storage::download_blob_bytes(services, {account, container, blob, token}));
       }},
      {"fetch_blob", [&] { return error_of(storage::fetch_blob(services, blob_url)); }},
      {"list_blobs_detailed",
       [&] {
         return error_of(storage::list_blobs_detailed(
             services, {account, container, token, std::nullopt, std::nullopt}));
       }},
      {"get_blob_metadata",
       [&] {
         return error_of(storage::get_blob_metadata(services, {account, container, blob, token}));
       }},
  };
  const auto found = commands.find(command);
  if (found == commands.end()) return 2;
  const std::string error = found->second();
  std::printf("%s\n", error.empty() ? "ok" : error.c_str());
  return error.empty() ? 0 : 1;
}
