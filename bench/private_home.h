// Benchmarks run the application's code under a home of their own, so nothing they start (web
// processes, the emulator, keyrings) writes into the real one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace corvanel::bench {

// Points HOME and the XDG folders at fresh folders below `root`.
inline void use_private_home(const std::filesystem::path& root) {
  const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                         {"XDG_DATA_HOME", "home/.local/share"},
                                                         {"XDG_CACHE_HOME", "home/.cache"},
                                                         {"XDG_CONFIG_HOME", "home/.config"},
                                                         {"XDG_STATE_HOME", "home/.local/state"}};
  for (const auto& [name, folder] : folders) {
    std::filesystem::create_directories(root / folder);
    ::setenv(name, (root / folder).c_str(), 1);
  }
}

}  // namespace corvanel::bench
