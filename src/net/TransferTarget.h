#pragma once

#include "platform/Stream.h"

namespace vakdune::net {

// Ends the target where the transfer stopped writing: a fetch over a longer old file
// leaves none of its bytes behind, while a resumed file keeps the part before the
// position it was resumed at.
inline void cutAtPosition(Stream& target) {
  if (target.size() > target.position()) {
    target.setSize(target.position());
  }
}

} // namespace vakdune::net
