/*
 * Tests how EZFException builds its text and codes. The text is "Name: " when a component with a
 * non-empty Name is given, then the table message for the code with its arguments filled in, then
 * " - Native error: " and the code padded to five digits. Each code also maps to an ErrorCode, and
 * unknown codes give "Unknown error" and 0. Other tests check the code table, the message
 * formatter and the prompt texts looked up by resource number.
 */
#include "zip/ZFExcept.h"

#include "zip/ZFConst.h"
#include "zip/ZipArchiver.h"

#include <gtest/gtest.h>

#include <set>

namespace vakdune::zip {
namespace {

struct TextCase {
  int32_t code;
  const char* componentName; // nullptr: raised without a component
  std::vector<MessageArg> args;
  const char* text;
  int32_t errorCode;
};

// The same archiver is reused across cases, so its Name is overwritten each time a case has a
// component.
EZFException raise(const TextCase& c, TZipArchiver& archiver) {
  if (c.componentName == nullptr) {
    return {c.code, nullptr, std::span(c.args)};
  }
  archiver.Name = c.componentName;
  return {c.code, &archiver, std::span(c.args)};
}

// Codes are padded to five digits (13 gives "00013"); 123456 keeps all six.
TEST(EZFExceptionTest, FormsTheTextOfEachCode) {
  const std::vector<TextCase> cases = {
      {13, "Archiver", {}, "Archiver: Archive is not open - Native error: 00013", 7},
      {12,
       "Archiver",
       {std::string("C:\\dat\\a.zip")},
       R"(Archiver: File "C:\dat\a.zip" not found - Native error: 00012)",
       6},
      {35, nullptr, {}, "Invalid archive file. - Native error: 00035", 18},
      {40, nullptr, {}, "Cannot find Zip64 directory end record - Native error: 00040", 22},
      {48, "Archiver", {}, "Archiver: Archive is damaged. Open failed - Native error: 00048", 27},
      {57, nullptr, {}, "Archive is damaged. Open failed - Native error: 00057", 27},
      {44,
       nullptr,
       {},
       "Cannot open archive file. Opening aborted or invalid file - Native error: 00044",
       24},
      {45,
       "Archiver",
       {},
       "Archiver: Cannot open archive file. Opening aborted or invalid file - Native error: 00045",
       24},
      // An empty Name gives neither the name nor ": ".
      {10, "", {}, "File name is blank. Specify appropriate file name - Native error: 00010", 5},
      {100, "Archiver", {}, "Archiver: Unknown error - Native error: 00100", 0},
      // Surplus arguments are ignored by a text without placeholders.
      {28,
       "Archiver",
       {std::string("x.zip")},
       "Archiver: In-memory archive can be created only - Native error: 00028",
       15},
      {34,
       nullptr,
       {int64_t{7}, int64_t{9}},
       "Invalid compressed size, rfs.size = 7, count = 9 - Native error: 00034",
       17},
      {61,
       nullptr,
       {std::string("long")},
       "File name is too long: \r\n\"long\" - Native error: 00061",
       36},
      {123456, nullptr, {}, "Unknown error - Native error: 123456", 0},
  };
  TZipArchiver archiver;
  for (const TextCase& c : cases) {
    const EZFException e = raise(c, archiver);
    EXPECT_EQ(e.message(), c.text) << "code " << c.code;
    EXPECT_EQ(e.NativeError, c.code);
    // Several codes share one ErrorCode: 44 and 45 give 24, and 48 and 57 give 27.
    EXPECT_EQ(e.ErrorCode, c.errorCode) << "code " << c.code;
  }
}

TEST(EZFExceptionTest, IsTheProgramsBaseException) {
  try {
    throw EZFException(kErrInvalidArchive);
  } catch (const vakdune::Exception& e) {
    // what() returns the same full text as message().
    EXPECT_STREQ(e.what(), "Invalid archive file. - Native error: 00035");
  }
}

TEST(EZFExceptionTest, CodeTableCoversEveryCodeOnceAndEveryMessage) {
  std::set<int32_t> codes;
  std::set<int32_t> positions;
  // Sets drop duplicates, so the sizes match the counts only if no code is listed twice and every
  // message position is used.
  for (const CodePair& pair : kZFCodeTable) {
    codes.insert(pair.Code);
    positions.insert(pair.MessageIndex);
  }
  EXPECT_EQ(codes.size(), kZFCodeCount);
  EXPECT_EQ(*codes.rbegin(), 62);
  EXPECT_EQ(positions.size(), kZFMessageCount);
  EXPECT_EQ(messageIndexOfCode(-1), 0);
}

TEST(EZFExceptionTest, FormatLeavesMissingArgumentsEmpty) {
  const std::vector<MessageArg> none;
  // "%s" without an argument becomes empty, and "%%" becomes "%".
  EXPECT_EQ(formatZFMessage("File \"%s\" not found, 100%%", none), "File \"\" not found, 100%");
  const std::vector<MessageArg> number = {int64_t{3}};
  EXPECT_EQ(formatZFMessage(kPromptDisk, number), "Please insert disk #3");
}

TEST(EZFExceptionTest, PromptTextsByResourceNumber) {
  EXPECT_EQ(promptText(65136), "Overwrite file \"%s\" with \"%s\"");
  EXPECT_EQ(promptText(65138), "Enter password: ");
  EXPECT_EQ(promptText(65144), "%s. File processing error, possibly disk is full");
  EXPECT_EQ(promptText(65145),
            "File '%s' not found on inserted disk. Please insert last disk with required file");
  // 65146 has no prompt, so its text is empty.
  EXPECT_TRUE(promptText(65146).empty());
}

} // namespace
} // namespace vakdune::zip
