#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace vakdune::zip {

// The engines that can inflate raw deflate data. zlib is always there; ISA-L's inflate,
// several times faster on current processors, is there when the build found it.
enum class InflateEngine { Zlib, Isal };

// One raw deflate stream, fed piece by piece.
class Inflater {
public:
  enum class Status {
    Ok,     // the input is used up or the output is full
    Ended,  // the stream's last block is decoded and handed out
    Failed, // the data is damaged
  };

  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  virtual ~Inflater() = default;

  // False when the stream could not be set up.
  [[nodiscard]] virtual bool ready() const noexcept = 0;
  // Decodes from `input` into `output`; both are advanced past what was used and filled.
  // Output that is ready but finds no room waits for the next call, with or without input.
  [[nodiscard]] virtual Status inflate(std::span<const std::byte>& input,
                                       std::span<std::byte>& output) = 0;
};

[[nodiscard]] bool inflateEngineBuilt(InflateEngine engine) noexcept;
// The fastest engine of the build.
[[nodiscard]] InflateEngine preferredInflateEngine() noexcept;
// Null when the engine is not part of the build.
[[nodiscard]] std::unique_ptr<Inflater> makeInflater(InflateEngine engine);

} // namespace vakdune::zip
