/*
 * Wraps ICU for the code page 936, UTF-8/UTF-16 and case conversions. Code page 936 goes through a
 * windows-936 converter that each thread opens for itself; decode and encode reset it before every
 * use. UTF-8 and UTF-16 go through convertUtf, which sizes its output for the most the input can
 * produce, so one ICU call suffices. Code page text always passes through UTF-16, so the UTF-8
 * forms chain two conversions.
 */
#include "platform/CodePage.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace vakdune::codepage {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters are not thread-safe; each thread keeps its own, opened once.
UConverter& gbkConverter() {
  // A thread_local with an initializer runs the lambda only on the thread's first call; if it
  // throws, the variable stays uninitialized and the next call tries again.
  thread_local ConverterPtr converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open("windows-936", &status));
    if (U_FAILURE(status)) {
      throw std::runtime_error("ICU has no windows-936 converter");
    }
    // Unmappable characters become the code page's "?" rather than its SUB byte.
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(c.get(), "?", 1, &status);
    return c;
  }();
  return *converter;
}

std::u16string decode(UConverter& conv, std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  // Clears any partial multi-byte state left in this thread's converter by an earlier call that
  // ended mid-sequence.
  ucnv_reset(&conv);
  // Room for two UTF-16 units per input byte plus two; for example, 3 bytes get 8 units.
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n =
      ucnv_toUChars(&conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  // A buffer too small for the output would also end here, as U_BUFFER_OVERFLOW_ERROR, so the
  // sizing above is what keeps ordinary input from raising.
  if (U_FAILURE(status)) {
    throw std::runtime_error("code page 936 decoding failed");
  }
  // n is the number of units written, not counting the terminating NUL.
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string encode(UConverter& conv, std::u16string_view text) {
  if (text.empty()) {
    return {};
  }
  ucnv_reset(&conv);
  // Four bytes per UTF-16 unit plus four; for example, 5 units get 24 bytes.
  std::string out(text.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(&conv, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(text.data()),
                                    static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error("code page 936 encoding failed");
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

// Converts between UTF-8 and UTF-16 with one of ICU's calls, into room for the most output
// the input can give; what is not valid becomes U+FFFD.
constexpr UChar32 kReplacementCharacter = 0xFFFD;

template <typename Out, typename In, typename Convert>
Out convertUtf(In text, size_t mostPerUnit, const char* failure, Convert convert) {
  if (text.empty()) {
    return {};
  }
  // The extra element leaves room for the terminating NUL that ICU appends when space allows;
  // without it, the most-output case would exactly fill the buffer.
  Out out(text.size() * mostPerUnit + 1, typename Out::value_type{});
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  // convert reports the converted length through length. An output longer than the capacity is
  // reported as a failure status, which raises below.
  convert(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
          static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(failure);
  }
  out.resize(static_cast<size_t>(length));
  return out;
}

} // namespace

std::u16string cp936ToUtf16(std::string_view bytes) {
  return decode(gbkConverter(), bytes);
}

std::string cp936ToUtf8(std::string_view bytes) {
  return utf16ToUtf8(cp936ToUtf16(bytes));
}

std::string utf16ToCp936(std::u16string_view text) {
  return encode(gbkConverter(), text);
}

std::string utf8ToCp936(std::string_view text) {
  return utf16ToCp936(utf8ToUtf16(text));
}

std::u16string utf8ToUtf16(std::string_view text) {
  // One UTF-16 unit per UTF-8 byte at the most.
  return convertUtf<std::u16string>(text, 1, "UTF-8 decoding failed",
                                    [](char16_t* out, int32_t capacity, int32_t* length,
                                       const char* in, int32_t inLength, UErrorCode* status) {
                                      // The substitute is U+FFFD, and the count of substitutions
                                      // is not asked for (nullptr).
                                      u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out), capacity,
                                                           length, in, inLength,
                                                           kReplacementCharacter, nullptr, status);
                                    });
}

std::string utf16ToUtf8(std::u16string_view text) {
  // Three UTF-8 bytes per UTF-16 unit at the most.
  return convertUtf<std::string>(text, 3, "UTF-16 decoding failed",
                                 [](char* out, int32_t capacity, int32_t* length,
                                    const char16_t* in, int32_t inLength, UErrorCode* status) {
                                   u_strToUTF8WithSub(out, capacity, length,
                                                      reinterpret_cast<const UChar*>(in), inLength,
                                                      kReplacementCharacter, nullptr, status);
                                 });
}

std::u16string toLower(std::u16string_view text) {
  if (text.empty()) {
    return {};
  }
  // Starts with eight units of slack for mappings that lengthen the text.
  std::u16string out(text.size() + 8, u'\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     "", &status);
    // On overflow ICU still returns the length it needs, so the retry allocates exactly that much
    // and the second pass fits.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) {
      throw std::runtime_error("lower-casing failed");
    }
    out.resize(static_cast<size_t>(n));
    return out;
  }
}

// Equal units return at once. Otherwise each unit is simply case-folded on its own, so a character
// made of two surrogate units is compared only unit by unit.
bool equalNoCase(char16_t a, char16_t b) {
  return a == b || u_foldCase(a, U_FOLD_CASE_DEFAULT) == u_foldCase(b, U_FOLD_CASE_DEFAULT);
}

// Bytes outside A to Z pass through unchanged, including every byte of a multi-byte UTF-8
// sequence, since those are all 0x80 or above.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

} // namespace vakdune::codepage
