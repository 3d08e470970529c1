#ifdef VAKDUNE_HAVE_ISAL

#include "zip/Inflater.h"

#include <algorithm>
#include <isa-l/igzip_lib.h>

namespace vakdune::zip {

std::unique_ptr<Inflater> makeIsalInflater();

namespace {

// ISA-L's inflate on raw deflate data. Its state holds the decoding tables (tens of
// kilobytes), so it lives on the heap with the inflater.
class IsalInflater final : public Inflater {
public:
  IsalInflater() {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_DEFLATE;
  }

  [[nodiscard]] bool ready() const noexcept override { return true; }

  Status inflate(std::span<const std::byte>& input, std::span<std::byte>& output) override {
    state_.next_in = reinterpret_cast<uint8_t*>(const_cast<std::byte*>(input.data()));
    state_.avail_in = static_cast<uint32_t>(input.size());
    state_.next_out = reinterpret_cast<uint8_t*>(output.data());
    state_.avail_out = static_cast<uint32_t>(output.size());
    const int rc = isal_inflate(&state_);
    // At the stream's end ISA-L gives back the bytes it had read ahead, some of them from
    // an earlier call's input: nothing of this call's input is then left over.
    input = input.subspan(input.size() - std::min<size_t>(state_.avail_in, input.size()));
    output = output.subspan(output.size() - state_.avail_out);
    if (rc < 0) {
      return Status::Failed;
    }
    return state_.block_state == ISAL_BLOCK_FINISH ? Status::Ended : Status::Ok;
  }

private:
  inflate_state state_{};
};

} // namespace

std::unique_ptr<Inflater> makeIsalInflater() {
  return std::make_unique<IsalInflater>();
}

} // namespace vakdune::zip

#endif
