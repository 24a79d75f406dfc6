// Edge coverage for afl-fuzz from GCC's own instrumentation. The fuzz build compiles everything
// with -fsanitize-coverage=trace-pc, which calls this function at the start of every basic block;
// it hands a hash of the block's address to AFL++'s runtime (afl-compiler-rt.o), which records
// the edge from the previous block in the shared coverage map. AFL++'s GCC plug-in would do the
// same inline, but Debian 12 ships it built for an earlier gcc-12 than the one it installs, and it
// refuses to load.
#include <cstdint>

extern "C" void __afl_trace(std::uint32_t location);

namespace {
// AFL++'s default map size; __afl_trace indexes the map with the location and half the previous.
constexpr std::uint32_t kMapMask = (1U << 16) - 1;
}  // namespace

extern "C" __attribute__((no_sanitize_address, no_sanitize_coverage)) void
__sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  auto hash = static_cast<std::uint32_t>(pc ^ (pc >> 32));
  hash = (hash ^ (hash >> 15)) * 0x2c1b3c6dU;
  hash ^= hash >> 12;
  __afl_trace(hash & kMapMask);
}
