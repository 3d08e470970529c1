#include "zip/Inflater.h"

#include <zlib.h>

namespace vakdune::zip {

// Declared here, defined where ISA-L is built in (IsalInflater.cpp).
std::unique_ptr<Inflater> makeIsalInflater();

namespace {

// zlib's inflate stream on raw deflate data.
class ZlibInflater final : public Inflater {
public:
  ZlibInflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~ZlibInflater() override {
    if (ready_) {
      inflateEnd(&stream_);
    }
  }
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  [[nodiscard]] bool ready() const noexcept override { return ready_; }

  Status inflate(std::span<const std::byte>& input, std::span<std::byte>& output) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = reinterpret_cast<Bytef*>(output.data());
    stream_.avail_out = static_cast<uInt>(output.size());
    const int rc = ::inflate(&stream_, Z_NO_FLUSH);
    input = input.subspan(input.size() - stream_.avail_in);
    output = output.subspan(output.size() - stream_.avail_out);
    if (rc == Z_STREAM_END) {
      return Status::Ended;
    }
    // Z_BUF_ERROR only says that no progress was possible: more input is needed.
    return rc < 0 && rc != Z_BUF_ERROR ? Status::Failed : Status::Ok;
  }

private:
  z_stream stream_{};
  bool ready_ = false;
};

} // namespace

bool inflateEngineBuilt(InflateEngine engine) noexcept {
#ifdef VAKDUNE_HAVE_ISAL
  (void)engine;
  return true;
#else
  return engine == InflateEngine::Zlib;
#endif
}

InflateEngine preferredInflateEngine() noexcept {
  return inflateEngineBuilt(InflateEngine::Isal) ? InflateEngine::Isal : InflateEngine::Zlib;
}

std::unique_ptr<Inflater> makeInflater(InflateEngine engine) {
  if (engine == InflateEngine::Zlib) {
    return std::make_unique<ZlibInflater>();
  }
#ifdef VAKDUNE_HAVE_ISAL
  return makeIsalInflater();
#else
  return nullptr;
#endif
}

} // namespace vakdune::zip
