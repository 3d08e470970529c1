#include "platform/signature/PeImage.h"

#include "platform/LittleEndian.h"
#include "platform/signature/SignatureTexts.h"

#include <algorithm>
#include <array>

namespace vakdune {

namespace {

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kNewHeaderPointerOffset = 0x3C; // e_lfanew
constexpr uint64_t kPeSignatureSize = 4;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint64_t kDirectoryEntrySize = 8;
// The Windows loader refuses images with more sections than this.
constexpr uint16_t kMaxSections = 96;
// Directories beyond these sixteen have no meaning; they are skipped, not read.
constexpr uint32_t kMaxKnownDirectories = 16;

constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;

// Where the fields the check needs lie in each header, counted from the header's start.
struct CoffHeaderLayout {
  uint64_t machine;
  uint64_t sectionCount;
  uint64_t optionalHeaderSize;
};
constexpr CoffHeaderLayout kCoffFields{0, 2, 16};

// The directories move back by the wider ImageBase and stack and heap sizes of PE32+.
struct OptionalHeaderLayout {
  uint64_t sizeOfHeaders;
  uint64_t checkSum;
  uint64_t directoryCount;
  uint64_t directories;
};
constexpr OptionalHeaderLayout kPe32Fields{60, 64, 92, 96};
constexpr OptionalHeaderLayout kPe32PlusFields{60, 64, 108, 112};

// The name (eight bytes, NUL-padded) comes first.
struct SectionHeaderLayout {
  size_t nameSize;
  size_t virtualSize;
  size_t virtualAddress;
  size_t rawSize;
  size_t rawOffset;
};
constexpr SectionHeaderLayout kSectionFields{8, 8, 12, 16, 20};

// Reads little-endian fields at absolute offsets, refusing any range that leaves the file.
class FieldReader {
public:
  explicit FieldReader(Stream& stream) : stream_(stream), size_(stream.size()) {}

  [[nodiscard]] uint64_t size() const noexcept { return size_; }

  void requireRange(uint64_t offset, uint64_t length, const char* what) const {
    if (length > size_ || offset > size_ - length) {
      throw EPeFormatError(signature::texts::liesOutsideFile(what));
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
    return le::load16(bytesAt<2>(offset, what).data());
  }

  [[nodiscard]] uint32_t u32At(uint64_t offset, const char* what) {
    return le::load32(bytesAt<4>(offset, what).data());
  }

private:
  Stream& stream_;
  uint64_t size_;
};

// The COFF header's counts that the rest of the headers are laid out by.
struct CoffHeader {
  uint64_t offset = 0;
  uint16_t sectionCount = 0;
  uint16_t optionalHeaderSize = 0;

  [[nodiscard]] uint64_t optionalHeaderOffset() const { return offset + kCoffHeaderSize; }
  [[nodiscard]] uint64_t sectionTableOffset() const {
    return optionalHeaderOffset() + optionalHeaderSize;
  }
  [[nodiscard]] uint64_t sectionTableSize() const {
    return uint64_t{sectionCount} * kSectionHeaderSize;
  }
  [[nodiscard]] uint64_t sectionTableEnd() const {
    return sectionTableOffset() + sectionTableSize();
  }
};

void readSignatures(FieldReader& in, PeImage& image) {
  if (in.size() < kDosHeaderSize) {
    throw EPeFormatError(std::string(signature::texts::kPeTooShort));
  }
  const auto mz = in.bytesAt<2>(0, "DOS header");
  if (mz[0] != 'M' || mz[1] != 'Z') {
    throw EPeFormatError(std::string(signature::texts::kPeNoMz));
  }
  image.headerOffset = in.u32At(kNewHeaderPointerOffset, "PE header pointer");
  const auto pe = in.bytesAt<kPeSignatureSize>(image.headerOffset, "PE signature");
  if (pe != std::array<uint8_t, kPeSignatureSize>{'P', 'E', 0, 0}) {
    throw EPeFormatError(std::string(signature::texts::kPeNoPeSignature));
  }
}

CoffHeader readCoffHeader(FieldReader& in, PeImage& image) {
  CoffHeader coff;
  coff.offset = image.headerOffset + kPeSignatureSize;
  in.requireRange(coff.offset, kCoffHeaderSize, "COFF header");
  image.machine = in.u16At(coff.offset + kCoffFields.machine, "COFF header");
  coff.sectionCount = in.u16At(coff.offset + kCoffFields.sectionCount, "COFF header");
  coff.optionalHeaderSize = in.u16At(coff.offset + kCoffFields.optionalHeaderSize, "COFF header");
  if (coff.sectionCount > kMaxSections) {
    throw EPeFormatError(std::string(signature::texts::kPeTooManySections));
  }
  return coff;
}

// The format (PE32 or PE32+), the size of the headers and where the CheckSum lies.
OptionalHeaderLayout readOptionalHeader(FieldReader& in, const CoffHeader& coff, PeImage& image) {
  const uint64_t optional = coff.optionalHeaderOffset();
  in.requireRange(optional, coff.optionalHeaderSize, "optional header");
  const uint16_t magic = in.u16At(optional, "optional header");
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
    throw EPeFormatError(std::string(signature::texts::kPeUnknownMagic));
  }
  image.pe32Plus = magic == kMagicPe32Plus;
  const OptionalHeaderLayout layout = image.pe32Plus ? kPe32PlusFields : kPe32Fields;
  if (coff.optionalHeaderSize < layout.directories) {
    throw EPeFormatError(std::string(signature::texts::kPeOptionalHeaderTooShort));
  }
  image.sizeOfHeaders = in.u32At(optional + layout.sizeOfHeaders, "optional header");
  if (image.sizeOfHeaders > image.fileSize) {
    throw EPeFormatError(std::string(signature::texts::kPeHeadersPastEnd));
  }
  image.checkSumOffset = optional + layout.checkSum;
  return layout;
}

// The directory count is the file's word; it must fit in the optional header as declared,
// and only the known directories are read, so it bounds no allocation.
void readDirectories(FieldReader& in, const CoffHeader& coff, const OptionalHeaderLayout& layout,
                     PeImage& image) {
  const uint64_t optional = coff.optionalHeaderOffset();
  const uint32_t directoryCount = in.u32At(optional + layout.directoryCount, "optional header");
  if (uint64_t{directoryCount} * kDirectoryEntrySize >
      coff.optionalHeaderSize - layout.directories) {
    throw EPeFormatError(std::string(signature::texts::kPeDirectoriesExceedHeader));
  }
  const uint32_t known = std::min(directoryCount, kMaxKnownDirectories);
  for (uint32_t i = 0; i < known; ++i) {
    const uint64_t entry = optional + layout.directories + uint64_t{i} * kDirectoryEntrySize;
    image.directories.push_back(
        {in.u32At(entry, "data directory"), in.u32At(entry + 4, "data directory")});
    if (i == PeImage::kCertificateTableIndex) {
      image.certificateEntryOffset = entry;
    }
  }
}

PeSection readSection(FieldReader& in, uint64_t offset) {
  const auto raw = in.bytesAt<kSectionHeaderSize>(offset, "section header");
  PeSection section;
  const auto* nameEnd = std::find(raw.begin(), raw.begin() + kSectionFields.nameSize, uint8_t{0});
  section.name.assign(raw.begin(), nameEnd);
  const std::span<const uint8_t> fields(raw);
  section.virtualSize = le::load32(fields, kSectionFields.virtualSize);
  section.virtualAddress = le::load32(fields, kSectionFields.virtualAddress);
  section.rawSize = le::load32(fields, kSectionFields.rawSize);
  section.rawOffset = le::load32(fields, kSectionFields.rawOffset);
  if (section.rawSize != 0) {
    in.requireRange(section.rawOffset, section.rawSize, "section data");
  }
  return section;
}

void readSectionTable(FieldReader& in, const CoffHeader& coff, PeImage& image) {
  in.requireRange(coff.sectionTableOffset(), coff.sectionTableSize(), "section table");
  for (uint16_t i = 0; i < coff.sectionCount; ++i) {
    image.sections.push_back(
        readSection(in, coff.sectionTableOffset() + uint64_t{i} * kSectionHeaderSize));
  }
}

// The table is read later from where its entry points; here it must lie in the file and
// behind the headers, which the image hash covers.
void checkCertificateTable(const FieldReader& in, const CoffHeader& coff, const PeImage& image) {
  const PeDataDirectory certificates = image.certificateTable();
  if (certificates.size == 0) {
    return;
  }
  in.requireRange(certificates.address, certificates.size, "certificate table");
  if (certificates.address < coff.sectionTableEnd()) {
    throw EPeFormatError(std::string(signature::texts::kPeCertificateTableOverlaps));
  }
}

} // namespace

PeImage PeImage::read(Stream& stream) {
  FieldReader in(stream);
  PeImage image;
  image.fileSize = in.size();
  readSignatures(in, image);
  const CoffHeader coff = readCoffHeader(in, image);
  const OptionalHeaderLayout layout = readOptionalHeader(in, coff, image);
  readDirectories(in, coff, layout, image);
  readSectionTable(in, coff, image);
  checkCertificateTable(in, coff, image);
  return image;
}

PeDataDirectory PeImage::certificateTable() const {
  if (directories.size() <= kCertificateTableIndex) {
    return {};
  }
  return directories[kCertificateTableIndex];
}

} // namespace vakdune
