// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost, made
// with the openssl command in a test's own folder (one day of validity; nothing kept).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvanel::test_support {

struct TestCa {
  std::filesystem::path ca_file;    // the authority's certificate (PEM)
  std::filesystem::path cert_file;  // the server certificate (PEM)
  std::filesystem::path key_file;   // the server key (PEM)
};

// Writes the files into `folder`; false when the openssl command failed. `extra_names` are
// further DNS names of the server certificate (letters, digits, dots and hyphens only).
inline bool make_test_ca(const std::filesystem::path& folder, TestCa& out,
                         const std::vector<std::string>& extra_names = {}) {
  const std::string dir = folder.string();
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& name : extra_names) names += ",DNS:" + name;
  const std::string script =
      "set -e; cd '" + dir + "'; " +
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Corvanel Test CA' "
      "-keyout ca-key.pem -out ca.pem -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null; "
      "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout key.pem -out leaf.csr "
      "2>/dev/null; "
      "printf 'subjectAltName=" +
      names +
      "\\nbasicConstraints=CA:FALSE\\n"
      "extendedKeyUsage=serverAuth\\n' > leaf.ext; "
      "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 1 "
      "-extfile leaf.ext -out cert.pem 2>/dev/null";
  const std::filesystem::path script_file = folder / "make-ca.sh";
  std::ofstream(script_file) << script << "\n";
  const std::string command = "sh '" + script_file.string() + "'";
  if (std::system(command.c_str()) != 0) return false;
  out = {folder / "ca.pem", folder / "cert.pem", folder / "key.pem"};
  return std::filesystem::exists(out.cert_file);
}

}  // namespace corvanel::test_support
