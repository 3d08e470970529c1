#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// Little-endian integers in byte buffers, as ZIP records and PE/COFF headers store them.
// Values are assembled byte by byte, so the code is the same on every host order and
// never reads through a cast pointer. Callers check the range before they read: these
// helpers trust the offset they are given.
namespace vakdune::le {

template <typename Byte>
concept ByteLike =
    std::is_same_v<std::remove_cv_t<Byte>, std::byte> ||
    std::is_same_v<std::remove_cv_t<Byte>, uint8_t> || std::is_same_v < std::remove_cv_t<Byte>,
unsigned char > || std::is_same_v<std::remove_cv_t<Byte>, char>;

template <ByteLike Byte>
[[nodiscard]] constexpr uint8_t byteAt(const Byte* p, size_t i) noexcept {
  return static_cast<uint8_t>(p[i]);
}

// The unsigned value of `width` bytes (at most 8) at p.
template <ByteLike Byte>
[[nodiscard]] constexpr uint64_t load(const Byte* p, size_t width) noexcept {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= static_cast<uint64_t>(byteAt(p, i)) << (8 * i);
  }
  return value;
}

template <ByteLike Byte>
[[nodiscard]] constexpr uint16_t load16(const Byte* p) noexcept {
  return static_cast<uint16_t>(load(p, 2));
}
template <ByteLike Byte>
[[nodiscard]] constexpr uint32_t load32(const Byte* p) noexcept {
  return static_cast<uint32_t>(load(p, 4));
}
template <ByteLike Byte>
[[nodiscard]] constexpr uint64_t load64(const Byte* p) noexcept {
  return load(p, 8);
}

// The same at an offset into a span; the caller has checked offset + width <= size.
template <ByteLike Byte, size_t Extent>
[[nodiscard]] constexpr uint16_t load16(std::span<Byte, Extent> bytes, size_t offset) noexcept {
  return load16(bytes.data() + offset);
}
template <ByteLike Byte, size_t Extent>
[[nodiscard]] constexpr uint32_t load32(std::span<Byte, Extent> bytes, size_t offset) noexcept {
  return load32(bytes.data() + offset);
}
template <ByteLike Byte, size_t Extent>
[[nodiscard]] constexpr uint64_t load64(std::span<Byte, Extent> bytes, size_t offset) noexcept {
  return load64(bytes.data() + offset);
}

// The value of up to `width` bytes from what the span still holds after offset: a field
// cut by the end of its record keeps the bytes that are there.
template <ByteLike Byte, size_t Extent>
[[nodiscard]] constexpr uint64_t loadPartial(std::span<Byte, Extent> bytes, size_t offset,
                                             size_t width) noexcept {
  if (offset >= bytes.size()) {
    return 0;
  }
  const size_t left = bytes.size() - offset;
  return load(bytes.data() + offset, width < left ? width : left);
}

template <ByteLike Byte>
constexpr void store(Byte* p, uint64_t value, size_t width) noexcept {
  for (size_t i = 0; i < width; ++i) {
    p[i] = static_cast<Byte>((value >> (8 * i)) & 0xFF);
  }
}

template <ByteLike Byte, size_t Extent>
constexpr void store16(std::span<Byte, Extent> bytes, size_t offset, uint16_t value) noexcept {
  store(bytes.data() + offset, value, 2);
}
template <ByteLike Byte, size_t Extent>
constexpr void store32(std::span<Byte, Extent> bytes, size_t offset, uint32_t value) noexcept {
  store(bytes.data() + offset, value, 4);
}
template <ByteLike Byte, size_t Extent>
constexpr void store64(std::span<Byte, Extent> bytes, size_t offset, uint64_t value) noexcept {
  store(bytes.data() + offset, value, 8);
}

} // namespace vakdune::le
