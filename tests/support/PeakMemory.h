#pragma once

#include <cstdint>

namespace vakdune::test {

// The process's peak resident memory, measured from a starting point: the kernel's
// high-water mark is put back to the present use first, so what earlier tests used does
// not hide (or stand in for) what the code under test uses.
class PeakMemory {
public:
  PeakMemory();
  // How far the resident size rose above its size at construction, at its peak, in
  // bytes.
  [[nodiscard]] uint64_t growthBytes() const;

private:
  uint64_t startBytes_;
};

} // namespace vakdune::test
