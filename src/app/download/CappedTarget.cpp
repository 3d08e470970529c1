#include "app/download/CappedTarget.h"

namespace vakdune::app {

size_t CappedTarget::write(std::span<const std::byte> data) {
  if (!exceeded_ && inner_.position() <= limit_ && data.size() <= limit_ - inner_.position()) {
    return inner_.write(data);
  }
  if (!exceeded_) {
    exceeded_ = true;
    if (onExceeded_) {
      onExceeded_();
    }
  }
  return data.size();
}

} // namespace vakdune::app
