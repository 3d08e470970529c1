#pragma once

#include "platform/Exception.h"
#include "platform/Stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vakdune {

// A file that is not a well-formed PE image, or whose header fields point outside it.
class EPeFormatError : public Exception {
public:
  using Exception::Exception;
};

struct PeDataDirectory {
  uint32_t address = 0; // an RVA, except for the certificate table: a file offset
  uint32_t size = 0;
};

struct PeSection {
  std::string name; // up to eight bytes, trailing NULs removed
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

// The layout of a PE image (PE32 or PE32+) as far as a signature check needs it: where
// the header fields lie that the image hash leaves out, where the certificate table is,
// and the sections. Every offset and size is checked against the file's length, so a
// hostile file raises EPeFormatError instead of leading a reader outside it.
struct PeImage {
  static constexpr size_t kCertificateTableIndex = 4;

  uint64_t fileSize = 0;
  bool pe32Plus = false;
  uint64_t headerOffset = 0; // e_lfanew: the "PE\0\0" signature
  uint16_t machine = 0;
  uint32_t sizeOfHeaders = 0;
  uint64_t checkSumOffset = 0; // file offset of the optional header's CheckSum
  std::vector<PeDataDirectory> directories;
  // File offset of the certificate table's directory entry; empty when the optional header
  // has too few directories to hold one.
  std::optional<uint64_t> certificateEntryOffset;
  std::vector<PeSection> sections;

  // Reads and checks the headers from the stream's start; the position is left anywhere.
  [[nodiscard]] static PeImage read(Stream& stream);

  // The certificate table entry, or {0, 0} when the image has none.
  [[nodiscard]] PeDataDirectory certificateTable() const;
};

} // namespace vakdune
