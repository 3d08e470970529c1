#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vakdune::test {

// Builds a tiny but loadable PE image (PE32 or PE32+) with one ".text" section, and
// patches little-endian fields of it, so tests make their own well-formed and hostile files.
struct PeImageBuilder {
  static constexpr uint32_t kHeaderOffset = 0x40;          // e_lfanew
  static constexpr uint32_t kOptionalHeaderOffset = 0x58;  // after "PE\0\0" and the COFF header
  static constexpr uint32_t kFileAlignment = 0x200;
  static constexpr uint32_t kSectionOffset = 0x200;
  static constexpr uint32_t kSectionSize = 0x200;

  bool pe32Plus = false;
  uint32_t directoryCount = 16;

  [[nodiscard]] uint32_t directoriesOffset() const {
    return kOptionalHeaderOffset + (pe32Plus ? 112 : 96);
  }
  [[nodiscard]] uint32_t optionalHeaderSize() const {
    return directoriesOffset() - kOptionalHeaderOffset + directoryCount * 8;
  }
  [[nodiscard]] uint32_t sectionTableOffset() const {
    return kOptionalHeaderOffset + optionalHeaderSize();
  }

  [[nodiscard]] std::vector<uint8_t> build() const {
    std::vector<uint8_t> image(kSectionOffset + kSectionSize, 0);
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3C, kHeaderOffset);
    image[kHeaderOffset] = 'P';
    image[kHeaderOffset + 1] = 'E';

    const uint32_t coff = kHeaderOffset + 4;
    put16(image, coff, pe32Plus ? 0x8664 : 0x014C); // machine
    put16(image, coff + 2, 1);                      // sections
    put16(image, coff + 16, optionalHeaderSize());
    put16(image, coff + 18, pe32Plus ? 0x0022 : 0x0102); // executable, 32-bit or large-address

    const uint32_t opt = kOptionalHeaderOffset;
    put16(image, opt, pe32Plus ? 0x20B : 0x10B);
    put32(image, opt + 16, 0x1000); // entry point
    if (pe32Plus) {
      put32(image, opt + 24, 0x40000000); // image base, low word
      put32(image, opt + 28, 0x1);        // image base, high word
    } else {
      put32(image, opt + 28, 0x400000);
    }
    put32(image, opt + 32, 0x1000); // section alignment
    put32(image, opt + 36, kFileAlignment);
    put16(image, opt + 40, 6); // operating system version
    put16(image, opt + 48, 6); // subsystem version
    put32(image, opt + 56, 0x2000);         // size of image
    put32(image, opt + 60, kSectionOffset); // size of headers
    put16(image, opt + 68, 3);              // console subsystem
    put32(image, opt + (pe32Plus ? 108 : 92), directoryCount);

    const uint32_t section = sectionTableOffset();
    const std::string name = ".text";
    std::copy(name.begin(), name.end(), image.begin() + section);
    put32(image, section + 8, kSectionSize);
    put32(image, section + 12, 0x1000);
    put32(image, section + 16, kSectionSize);
    put32(image, section + 20, kSectionOffset);
    put32(image, section + 36, 0x60000020); // code, execute, read

    image[kSectionOffset] = 0xC3; // ret
    const std::string text = "vakdune test image";
    std::copy(text.begin(), text.end(), image.begin() + kSectionOffset + 1);
    return image;
  }

  // File offset of a data directory entry (index 4: the certificate table).
  [[nodiscard]] uint32_t directoryEntryOffset(uint32_t index) const {
    return directoriesOffset() + index * 8;
  }

  static void put16(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    image.at(at) = static_cast<uint8_t>(value);
    image.at(at + 1) = static_cast<uint8_t>(value >> 8);
  }
  static void put32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
      image.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
  }
};

} // namespace vakdune::test
