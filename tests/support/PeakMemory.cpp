#include "support/PeakMemory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace vakdune::test {

namespace {

constexpr uint64_t kBytesPerKibibyte = 1024;

// A field of /proc/self/status given in kB ("VmHWM:", "VmRSS:"), in bytes.
uint64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) {
      return std::stoull(line.substr(field.size())) * kBytesPerKibibyte;
    }
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

} // namespace

PeakMemory::PeakMemory() {
  // "5" resets the peak resident size to the present one (Linux 4.0 and later).
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  if (!clearRefs.flush()) {
    throw std::runtime_error("cannot reset the peak resident size");
  }
  startBytes_ = statusBytes("VmRSS:");
}

uint64_t PeakMemory::growthBytes() const {
  const uint64_t peak = statusBytes("VmHWM:");
  return peak > startBytes_ ? peak - startBytes_ : 0;
}

} // namespace vakdune::test
