// corvanel-identity-tenant: the local identity tenant as a process (see README.md).
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "tenant.h"

namespace {

// Goes to standard output for --help, and to standard error after the reason when the arguments
// are refused. The flags are matched by hand in main, so a new one has to be added in both places.
constexpr std::string_view kUsage =
    "usage: corvanel-identity-tenant [--deployment FILE] [--host H] [--port N]\n"
    "  [--tenant-id ID] [--client-id ID] [--api-audience ID] [--redirect-uri URI]...\n"
    "  [--issuer-base URL] [--key PEM] [--kid KID] [--grants FILE] [--issued-secrets FILE]\n"
    "  [--claims JSON|@FILE]\n"
    "  [--switches JSON|@FILE] [--interactive]\n";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Takes JSON inline or, after a leading "@", from a file: @claims.json drops the first character
// and parses what claims.json holds. Bad JSON and an unreadable file both throw, which main turns
// into exit code 2.
nlohmann::json json_argument(const std::string& value) {
  return nlohmann::json::parse(value.starts_with("@") ? read_file(value.substr(1)) : value);
}

// Fills the identifiers from a deployment file (config/deploy/*.json).
void apply_deployment(corvanel::devstack::TenantOptions& options, const std::string& path) {
  // at() throws on a missing member, so an incomplete file stops the start. Flags apply in the
  // order given: a --client-id after --deployment replaces the file's value, one before it is
  // overwritten.
  const auto deployment = nlohmann::json::parse(read_file(path));
  options.tenant_id = deployment.at("identity").at("tenantId").get<std::string>();
  options.client_id = deployment.at("identity").at("clientId").get<std::string>();
  options.api_audience = deployment.at("backend").at("clientId").get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  corvanel::devstack::TenantOptions options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view flag = argv[i];
      // Flags without a value come before the check below, which would refuse them as the last
      // argument.
      if (flag == "--interactive") {
        options.interactive = true;
        continue;
      }
      if (flag == "--help") {
        std::cout << kUsage;
        return 0;
      }
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + std::string(flag));
      const std::string value = argv[++i];
      if (flag == "--deployment")
        apply_deployment(options, value);
      else if (flag == "--host")
        options.host = value;
      else if (flag == "--port")
        options.port = std::stoi(value);
      else if (flag == "--tenant-id")
        options.tenant_id = value;
      else if (flag == "--client-id")
        options.client_id = value;
      else if (flag == "--api-audience")
        options.api_audience = value;
      else if (flag == "--redirect-uri")
        options.redirect_uris.push_back(value);
      else if (flag == "--issuer-base")
        options.issuer_base = value;
      else if (flag == "--key")
        options.key_file = value;
      else if (flag == "--grants")
        options.grants_file = value;
      else if (flag == "--issued-secrets")
        options.issued_secrets_file = value;
      else if (flag == "--kid")
        options.kid = value;
      else if (flag == "--claims")
        options.claims = json_argument(value);
      else if (flag == "--switches")
        options.switches = json_argument(value);
      else
        throw std::runtime_error("unknown option " + std::string(flag));
    }
    // Checked after the loop because the three values can come from single flags, a deployment
    // file or a mix of both.
    if (options.tenant_id.empty() || options.client_id.empty() || options.api_audience.empty()) {
      throw std::runtime_error("the tenant id, client id and API audience are required");
    }
  } catch (const std::exception& e) {
    std::cerr << "corvanel-identity-tenant: " << e.what() << "\n" << kUsage;
    return 2;
  }

  // Block the stop signals before the server threads start, so only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    corvanel::devstack::IdentityTenant tenant(options);
    tenant.start();
    // Printed after start(), when base_url() holds the bound port, which matters with port 0.
    // std::endl flushes, so a parent process reading a pipe sees the address before sigwait
    // blocks.
    std::cout << "identity tenant listening on " << tenant.base_url() << "\n"
              << "issuer " << tenant.issuer() << std::endl;
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // Joins the server thread; the destructor's own stop() then finds nothing left to join.
    tenant.stop();
  } catch (const std::exception& e) {
    // Exit code 1 means the tenant could not be set up or started, for example on a busy port. An
    // unknown switch name also ends here, since the constructor checks the names.
    std::cerr << "corvanel-identity-tenant: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
