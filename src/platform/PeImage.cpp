/*
 * Parses a PE/COFF image's headers from a seekable stream into a PeImage, checking every range
 * against the file size before reading it. read follows the DOS header's pointer to the PE
 * signature, then reads the COFF header, the optional header in its PE32 or PE32+ layout with its
 * data directories, and the section table. Along the way it records file offsets such as those of
 * the checksum and the certificate-table entry. Any inconsistency raises EPeFormatError, so a
 * returned image has its section data and certificate table inside the file.
 */
#include "platform/PeImage.h"

#include <algorithm>
#include <array>

namespace vakdune {

namespace {

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kNewHeaderPointerOffset = 0x3C; // e_lfanew
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;
// The Windows loader refuses images with more sections than this.
constexpr uint16_t kMaxSections = 96;
// Directories beyond these sixteen have no meaning; they are skipped, not read.
constexpr uint32_t kMaxKnownDirectories = 16;

constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;

// Offsets within the optional header that differ between PE32 and PE32+.
struct OptionalHeaderLayout {
  uint64_t directoryCountOffset;
  uint64_t directoriesOffset;
};
constexpr OptionalHeaderLayout kPe32Layout{92, 96};
constexpr OptionalHeaderLayout kPe32PlusLayout{108, 112};
// These two fields sit at the same offsets in both layouts.
constexpr uint64_t kSizeOfHeadersOffset = 60;
constexpr uint64_t kCheckSumOffset = 64;

// Reads little-endian fields at absolute offsets, refusing any range that leaves the file.
class FieldReader {
public:
  explicit FieldReader(Stream& stream) : stream_(stream), size_(stream.size()) {}

  [[nodiscard]] uint64_t size() const noexcept { return size_; }

  void requireRange(uint64_t offset, uint64_t length, const char* what) const {
    // Written so no sum can wrap. With a size of 100, offset 90 and length 20 fail because 90 >
    // 100 − 20 = 80, and a length beyond the size fails at the first test.
    if (length > size_ || offset > size_ - length) {
      throw EPeFormatError(std::string(what) + " lies outside the file");
    }
  }

  template <size_t N>
  [[nodiscard]] std::array<uint8_t, N> bytesAt(uint64_t offset, const char* what) {
    requireRange(offset, N, what);
    std::array<uint8_t, N> bytes{};
    stream_.seek(offset);
    stream_.readExact(std::as_writable_bytes(std::span(bytes)));
    return bytes;
  }

  [[nodiscard]] uint16_t u16At(uint64_t offset, const char* what) {
    const auto b = bytesAt<2>(offset, what);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }

  [[nodiscard]] uint32_t u32At(uint64_t offset, const char* what) {
    const auto b = bytesAt<4>(offset, what);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }

private:
  Stream& stream_;
  uint64_t size_;
};

[[nodiscard]] uint32_t u32Of(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void readSignatures(FieldReader& in, PeImage& image) {
  if (in.size() < kDosHeaderSize) {
    throw EPeFormatError("file too short for a DOS header");
  }
  const auto mz = in.bytesAt<2>(0, "DOS header");
  if (mz[0] != 'M' || mz[1] != 'Z') {
    throw EPeFormatError("no MZ signature");
  }
  image.headerOffset = in.u32At(kNewHeaderPointerOffset, "PE header pointer");
  const auto pe = in.bytesAt<4>(image.headerOffset, "PE signature");
  if (pe != std::array<uint8_t, 4>{'P', 'E', 0, 0}) {
    throw EPeFormatError("no PE signature");
  }
}

PeSection readSection(FieldReader& in, uint64_t offset) {
  const auto raw = in.bytesAt<kSectionHeaderSize>(offset, "section header");
  PeSection section;
  // A name that fills all eight bytes has no terminating zero and keeps all eight.
  const auto* nameEnd = std::find(raw.begin(), raw.begin() + 8, uint8_t{0});
  section.name.assign(raw.begin(), nameEnd);
  section.virtualSize = u32Of(&raw[8]);
  section.virtualAddress = u32Of(&raw[12]);
  section.rawSize = u32Of(&raw[16]);
  section.rawOffset = u32Of(&raw[20]);
  // A section without raw data may carry any offset; only data that exists must lie in the file.
  if (section.rawSize != 0) {
    in.requireRange(section.rawOffset, section.rawSize, "section data");
  }
  return section;
}

} // namespace

PeImage PeImage::read(Stream& stream) {
  FieldReader in(stream);
  PeImage image;
  image.fileSize = in.size();
  readSignatures(in, image);

  // The COFF header follows the four signature bytes.
  const uint64_t coff = image.headerOffset + 4;
  in.requireRange(coff, kCoffHeaderSize, "COFF header");
  image.machine = in.u16At(coff, "COFF header");
  const uint16_t sectionCount = in.u16At(coff + 2, "COFF header");
  const uint16_t optionalHeaderSize = in.u16At(coff + 16, "COFF header");
  if (sectionCount > kMaxSections) {
    throw EPeFormatError("too many sections");
  }

  const uint64_t optional = coff + kCoffHeaderSize;
  in.requireRange(optional, optionalHeaderSize, "optional header");
  const uint16_t magic = in.u16At(optional, "optional header");
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
    throw EPeFormatError("unknown optional header magic");
  }
  image.pe32Plus = magic == kMagicPe32Plus;
  const OptionalHeaderLayout layout = image.pe32Plus ? kPe32PlusLayout : kPe32Layout;
  // This also puts the size-of-headers field (60), the checksum (64) and the directory count
  // inside the declared header, whose range was checked above.
  if (optionalHeaderSize < layout.directoriesOffset) {
    throw EPeFormatError("optional header too short");
  }
  image.sizeOfHeaders = in.u32At(optional + kSizeOfHeadersOffset, "optional header");
  if (image.sizeOfHeaders > image.fileSize) {
    throw EPeFormatError("headers extend past the end of the file");
  }
  image.checkSumOffset = optional + kCheckSumOffset;

  // The directory count is the file's word; it must fit in the optional header as declared,
  // and only the known directories are read, so it bounds no allocation.
  const uint32_t directoryCount = in.u32At(optional + layout.directoryCountOffset, "optional header");
  // The subtraction cannot wrap after the check above. A PE32 header of 224 bytes leaves 128 bytes
  // after offset 96, room for exactly 16 directories, so a count of 17 (136 bytes) is refused.
  if (uint64_t{directoryCount} * 8 > optionalHeaderSize - layout.directoriesOffset) {
    throw EPeFormatError("data directories exceed the optional header");
  }
  const uint32_t known = std::min(directoryCount, kMaxKnownDirectories);
  for (uint32_t i = 0; i < known; ++i) {
    const uint64_t entry = optional + layout.directoriesOffset + uint64_t{i} * 8;
    image.directories.push_back({in.u32At(entry, "data directory"),
                                 in.u32At(entry + 4, "data directory")});
    // The offset is set only when the count reaches the certificate table's index; otherwise it is
    // left as it was.
    if (i == kCertificateTableIndex) {
      image.certificateEntryOffset = entry;
    }
  }

  // The table follows the declared optional-header size, not the layout's, so any extra header
  // bytes are skipped.
  const uint64_t sectionTable = optional + optionalHeaderSize;
  in.requireRange(sectionTable, uint64_t{sectionCount} * kSectionHeaderSize, "section table");
  for (uint16_t i = 0; i < sectionCount; ++i) {
    image.sections.push_back(readSection(in, sectionTable + uint64_t{i} * kSectionHeaderSize));
  }

  const PeDataDirectory certificates = image.certificateTable();
  if (certificates.size != 0) {
    // The certificate table's address is a file offset rather than a virtual address. It is
    // therefore checked against the file and must start past the section table.
    in.requireRange(certificates.address, certificates.size, "certificate table");
    if (certificates.address < sectionTable + uint64_t{sectionCount} * kSectionHeaderSize) {
      throw EPeFormatError("certificate table overlaps the headers");
    }
  }
  return image;
}

PeDataDirectory PeImage::certificateTable() const {
  // An image that declares too few directories has no certificate table, and an empty entry is
  // returned.
  if (directories.size() <= kCertificateTableIndex) {
    return {};
  }
  return directories[kCertificateTableIndex];
}

} // namespace vakdune
