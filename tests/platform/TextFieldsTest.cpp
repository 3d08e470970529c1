// The small readers every format shares: a whole decimal number, blanks trimmed, a whole
// file read.
#include "platform/FileSystem.h"
#include "platform/Trimmed.h"
#include "platform/WholeNumber.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace vakdune {
namespace {

// Digits alone, with a minus sign only where the type has one; nothing before, after or
// beyond the type.
TEST(WholeNumber, TakesDigitsAndNothingElse) {
  const struct {
    const char* text;
    std::optional<int64_t> asSigned;
    std::optional<uint64_t> asUnsigned;
  } cases[] = {
      {"0", 0, 0U},
      {"65535", 65535, 65535U},
      {"007", 7, 7U},
      {"-1", -1, std::nullopt},
      {"9223372036854775807", INT64_MAX, 9223372036854775807U},
      {"9223372036854775808", std::nullopt, 9223372036854775808U},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"+5", std::nullopt, std::nullopt},
      {"5s", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wholeNumber<int64_t>(c.text), c.asSigned);
    EXPECT_EQ(wholeNumber<uint64_t>(c.text), c.asUnsigned);
  }
  EXPECT_EQ(wholeNumber<int>("2147483648"), std::nullopt);
  // A number ends where the text given ends, not at a NUL or a later digit.
  const std::string_view longer = "123456";
  EXPECT_EQ(wholeNumber<int>(longer.substr(0, 3)), 123);
}

TEST(Trimmed, TakesOffTheNamedBlanksAtBothEnds) {
  EXPECT_EQ(trimmed(" \t a b \t ", " \t"), "a b");
  EXPECT_EQ(trimmed("\r\n x\r", " \t\r"), "\n x");
  EXPECT_EQ(trimmed(" \t ", " \t"), "");
  EXPECT_EQ(trimmed("", " \t"), "");
  EXPECT_EQ(trimmed(" kept ", ""), " kept ");
  // At the end only, where the format fixes where a field starts.
  EXPECT_EQ(trimmedEnd(" a b \t ", " \t"), " a b");
  EXPECT_EQ(trimmedEnd(" \t ", " \t"), "");
}

TEST(ReadWholeFile, GivesTheBytesOrNothing) {
  const test::TempFolder folder("whole-file");
  const std::string bytes("line\r\n\0binary\xff", 14);
  EXPECT_EQ(fs::readWholeFile(folder.write("f.bin", bytes)), bytes);
  EXPECT_EQ(fs::readWholeFile(folder.write("empty", "")), "");
  EXPECT_EQ(fs::readWholeFile(folder.file("missing")), std::nullopt);
  std::filesystem::create_directory(folder / "folder");
  EXPECT_EQ(fs::readWholeFile(folder.file("folder")), std::nullopt);
}

} // namespace
} // namespace vakdune
