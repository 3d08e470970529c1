/*
 * Tests how an update descriptor's signed section is read and checked, how version strings are
 * compared and screened, and how a mirror's copy of a vendor descriptor gets its own signed
 * section. signedInfo builds one descriptor from INI text through ReadUpdateInfo. Most tests start
 * from it, change one field, then ask RefusedSignedKey, SignedFileOf or refusalOfSignedDescriptor
 * what they make of it. SignedFileOf gives nothing until SignatureVerified is set, while
 * ExpectedFileOf reads the values either way. The copy test parses what
 * descriptorWithSignedSection returns, to check that the appended section reads back.
 */
#include "app/descriptor/DescriptorAuthentication.h"
#include "app/descriptor/SignedSection.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "app/descriptor/Versions.h"
#include "app/mirror/SignedDescriptorCopy.h"

#include <gtest/gtest.h>

using namespace vakdune::app;
using vakdune::IniFile;

namespace {

// Two 64-character digests in the form the SHA-256 keys need, with different letters so that
// swapped zip and package values would show.
const std::string kZipDigest(64, 'a');
const std::string kPackageDigest(64, 'b');

// The section is written "[signed]" in lower case here, yet its values are read and checked under
// the "[Signed]" name.
UpdateInfo signedInfo() {
  return ReadUpdateInfo(IniFile::parse("[zip]\r\nfilename=dat-5000.zip\r\nfilepath=/pub/\r\n"
                                       "[SuperDat-IA32]\r\nfilename=sdat5000.exe\r\n"
                                       "DATVersion=5000\r\nEngineVersion=4400\r\n"
                                       "[signed]\r\nZipSHA256=" +
                                       kZipDigest +
                                       "\r\nZipSize=123\r\nPackageSHA256=" + kPackageDigest +
                                       "\r\nPackageSize=0\r\nExpires=2026-12-31T00:00:00Z\r\n"));
}

TEST(SignedSection, ReadsWhatTheSignatureVouchesFor) {
  const UpdateInfo info = signedInfo();
  // An empty refusal means that no needed key is missing or malformed.
  EXPECT_EQ(RefusedSignedKey(info), "");
  EXPECT_EQ(ExpectedFileOf(info, Choice::Zip)->sha256, kZipDigest);
  EXPECT_EQ(ExpectedFileOf(info, Choice::Zip)->size, 123U);
  EXPECT_EQ(ExpectedFileOf(info, Choice::Package)->sha256, kPackageDigest);
  // A size of 0 is accepted as a value, not taken as missing.
  EXPECT_EQ(ExpectedFileOf(info, Choice::Package)->size, 0U);
}

// Only a descriptor whose signature verified binds the file: the [Signed] values of one
// that was not verified are anybody's words.
TEST(SignedSection, OnlyAVerifiedDescriptorBindsTheFile) {
  UpdateInfo info = signedInfo();
  // ReadUpdateInfo leaves SignatureVerified false, so the same values give nothing until the flag
  // is set.
  EXPECT_EQ(SignedFileOf(info, Choice::Zip), std::nullopt);
  info.SignatureVerified = true;
  ASSERT_TRUE(SignedFileOf(info, Choice::Zip));
  EXPECT_EQ(SignedFileOf(info, Choice::Zip)->size, 123U);
}

// The keys a signed descriptor needs for what it names, each in its form.
TEST(SignedSection, NamesTheFirstKeyMissingOrMalformed) {
  const struct {
    const char* name;
    void (*change)(UpdateInfo&);
    const char* refused;
  } cases[] = {
      {"no zip digest", [](UpdateInfo& i) { i.Signed.ZipSHA256.clear(); }, "[Signed] ZipSHA256"},
      {"a short digest", [](UpdateInfo& i) { i.Signed.ZipSHA256.pop_back(); },
       "[Signed] ZipSHA256"},
      {"a digest that is no hex", [](UpdateInfo& i) { i.Signed.ZipSHA256[3] = 'g'; },
       "[Signed] ZipSHA256"},
      {"a size with a sign", [](UpdateInfo& i) { i.Signed.ZipSize = "+123"; }, "[Signed] ZipSize"},
      {"a size past 64 bits", [](UpdateInfo& i) { i.Signed.ZipSize = "18446744073709551616"; },
       "[Signed] ZipSize"},
      {"no package size", [](UpdateInfo& i) { i.Signed.PackageSize.clear(); },
       "[Signed] PackageSize"},
      {"no expiry", [](UpdateInfo& i) { i.Signed.Expires.clear(); }, "[Signed] Expires"},
      {"an expiry in local time",
       [](UpdateInfo& i) { i.Signed.Expires = "2026-12-31T00:00:00+01:00"; }, "[Signed] Expires"},
      {"the 30th of February", [](UpdateInfo& i) { i.Signed.Expires = "2026-02-30T00:00:00Z"; },
       "[Signed] Expires"},
      // What the descriptor does not name needs no values.
      {"a zip only",
       [](UpdateInfo& i) {
         // With no package named, the package keys may be empty and nothing is refused.
         i.PackageName.clear();
         i.Signed.PackageSHA256.clear();
         i.Signed.PackageSize.clear();
       },
       ""},
  };
  // Each case starts from a fresh signedInfo, so no change carries into the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateInfo info = signedInfo();
    c.change(info);
    EXPECT_EQ(RefusedSignedKey(info), c.refused);
  }
}

TEST(SignedSection, ReadsAndWritesUtcTimes) {
  EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00Z"), 0);
  // 56 years with 14 leap days make 20454 days to 2026-01-01, and 364 more reach 31 December:
  // 20818 × 86400 = 1798675200.
  EXPECT_EQ(ParseUtcTime("2026-12-31T00:00:00Z"), 1798675200);
  // The 2024 leap day is accepted, while the 2023 one below is refused.
  EXPECT_EQ(ParseUtcTime("2024-02-29T23:59:59Z"), 1709251199);
  EXPECT_EQ(UtcTimeText(1798675200), "2026-12-31T00:00:00Z");
  // Refused: a 29 February outside a leap year, month 13, hour 24, a space for T, a lower-case z,
  // a date alone, fractional seconds and a leading space.
  for (const char* text : {"2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-31T24:00:00Z",
                           "2026-12-31 00:00:00Z", "2026-12-31T00:00:00z", "2026-12-31",
                           "2026-12-31T00:00:00.5Z", " 2026-12-31T00:00:00Z"}) {
    EXPECT_EQ(ParseUtcTime(text), std::nullopt) << text;
  }
}

// A verified signature is only the first step: the section must be whole and the set
// must not have expired.
TEST(SignedSection, ASignedDescriptorNeedsItsSectionAndATimeLeft) {
  // A default-constructed policy; with it, neither call below may set SignatureVerified.
  const vakdune::SignerPolicy nobody;
  UpdateInfo info = signedInfo();
  // With no signature bytes, the refusal names the absent .sig file.
  EXPECT_EQ(refusalOfSignedDescriptor(info, "bytes", std::nullopt, nobody, 0),
            "it is not signed (no update.ini.sig)");
  EXPECT_FALSE(info.SignatureVerified);
  const std::optional<std::string> garbage =
      refusalOfSignedDescriptor(info, "bytes", std::string("\x30\x03\x02\x01\x01"), nobody, 0);
  ASSERT_TRUE(garbage);
  EXPECT_TRUE(garbage->starts_with("its signature is not trusted: ")) << *garbage;
  EXPECT_FALSE(info.SignatureVerified);
}

TEST(Versions, ComparesDottedNumbers) {
  const struct {
    const char* a;
    const char* b;
    // A case marked 2 must make compareVersions return nullopt.
    int order; // -1, 0, 1; 2: not comparable
  } cases[] = {
      {"5234", "5234", 0},
      {"1000", "9999", -1},
      {"10000", "9999", 1},
      {"4.4.00", "4.4.0", 0},
      {"4.4", "4.4.0", 0},
      {"4.4", "4.4.1", -1},
      {"4.10", "4.9", 1},
      {"2026.12.15.1", "2026.12.15", 1},
      {"0007", "7", 0},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
      {"", "1", 2},
      {"4..4", "4.4", 2},
      {"4.4.", "4.4", 2},
      {"v5", "5", 2},
      {"5 ", "5", 2},
      {"-1", "1", 2},
  };
  // Parts are compared as numbers of any length, with leading zeros ignored and missing parts
  // counted as zero. So "4.4" equals "4.4.0" and "4.10" comes after "4.9". Empty parts, letters,
  // spaces and signs make a pair not comparable.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto order = compareVersions(c.a, c.b);
    if (c.order == 2) {
      EXPECT_EQ(order, std::nullopt);
      continue;
    }
    ASSERT_TRUE(order);
    // Only the sign of the result is checked.
    EXPECT_EQ(*order < 0 ? -1 : *order > 0 ? 1 : 0, c.order);
  }
}

// Versions are shown on terminals and recorded: control characters and escape
// sequences make the descriptor a bad one.
TEST(Versions, AVersionMustBePrintable) {
  // Printable non-ASCII text and the empty string both pass.
  for (const char* version : {"5000", "4.4.00", "2026.12.15.1", "版本 5", ""}) {
    EXPECT_TRUE(isPrintableText(version)) << version;
  }
  // Each of these holds a control byte or a control sequence, in ASCII or UTF-8 form.
  for (const char* version : {"\x1b[2J5000", "50\t00", "5000\x7f",
                              "\xc2\x9b"
                              "2J",
                              "a\rb"}) {
    EXPECT_FALSE(isPrintableText(version));
  }
  UpdateInfo info;
  info.ZipPath = "/pub/";
  info.ZipName = "dat-5000.zip";
  info.DatVersionValue = "\x1b]0;owned\x07";
  // DATVersion is named first, so the next check restores a good DATVersion before it can reach
  // EngineVersion.
  EXPECT_EQ(RefusedDescriptorKey(info), "[SuperDat-IA32] DATVersion");
  info.DatVersionValue = "5000";
  info.EngineVersionValue = "4400\x1b[0m";
  EXPECT_EQ(RefusedDescriptorKey(info), "[SuperDat-IA32] EngineVersion");
}

// The mirror's copy: the vendor's bytes as they stand, the vendor's own [Signed] section
// (however its name is written) left out, the mirror's appended in the same line ends.
TEST(SignedDescriptorCopy, KeepsTheVendorsBytesAndAppendsTheSection) {
  // The package values are left empty, and the appended section then holds no package keys, as the
  // tail shows.
  SignedValues values;
  values.ZipSHA256 = kZipDigest;
  values.ZipSize = "123";
  values.Expires = "2026-12-31T00:00:00Z";
  const std::string tail =
      "[Signed]\r\nZipSHA256=" + kZipDigest + "\r\nZipSize=123\r\nExpires=2026-12-31T00:00:00Z\r\n";
  const struct {
    std::string vendor;
    std::string copy;
  } cases[] = {
      {"[zip]\r\nfilename=a.zip\r\n", "[zip]\r\nfilename=a.zip\r\n" + tail},
      {"[zip]\r\nfilename=a.zip", "[zip]\r\nfilename=a.zip\r\n" + tail},
      {"[zip]\nfilename=a.zip\n", "[zip]\nfilename=a.zip\n[Signed]\nZipSHA256=" + kZipDigest +
                                      "\nZipSize=123\nExpires=2026-12-31T00:00:00Z\n"},
      {"[zip]\r\nx=1\r\n  [ SIGNED ]  \r\nZipSize=1\r\n[other]\r\ny=2\r\n",
       "[zip]\r\nx=1\r\n[other]\r\ny=2\r\n" + tail},
      {"[zip]\r\nx=1\r\n[signed\r\nZipSize=1\r\n", "[zip]\r\nx=1\r\n" + tail},
  };
  // A vendor file without a final line end gets one before the section. An LF-only file gets LF
  // lines. A vendor section, even one spaced, upper-cased or left unclosed, is dropped with its
  // keys up to the next section.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    const std::string copy = descriptorWithSignedSection(c.vendor, values);
    EXPECT_EQ(copy, c.copy);
    // Reading the copy back must give the mirror's ZipSize, not the vendor's 1.
    EXPECT_EQ(ReadUpdateInfo(IniFile::parse(copy)).Signed.ZipSize, "123");
  }
}

} // namespace
