/*
 * Tests how an update descriptor parsed by IniFile becomes an UpdateInfo. It also tests how the
 * window caption and the descriptor and download addresses are built from that info. Finally it
 * tests which ZipPath, ZipName and PackageName values RefusedDescriptorKey rejects, naming the
 * section and key of the bad value.
 */
#include "app/descriptor/UpdateDescriptor.h"

#include <gtest/gtest.h>

using namespace vakdune::app;
using vakdune::IniFile;

namespace {

TEST(UpdateDescriptor, ReadsTheFiveValues) {
  // Section and key names are matched regardless of case. ZipName and ZipPath come from the zip
  // section; the package name and both versions come from the SuperDat-IA32 section.
  const UpdateInfo info =
      ReadUpdateInfo(IniFile::parse("[Zip]\r\nFileName=dat-5000.zip\r\n"
                                    "FILEPATH=/pub/antivirus/datfiles/4.x/\r\n"
                                    "[superdat-ia32]\r\nfilename=sdat5000.exe\r\n"
                                    "datversion=5000\r\nEngineVersion=4400\r\n"));
  EXPECT_EQ(info.ZipName, "dat-5000.zip");
  EXPECT_EQ(info.ZipPath, "/pub/antivirus/datfiles/4.x/");
  EXPECT_EQ(info.PackageName, "sdat5000.exe");
  EXPECT_EQ(info.DatVersionValue, "5000");
  EXPECT_EQ(info.EngineVersionValue, "4400");
}

TEST(UpdateDescriptor, MissingSectionsGiveEmptyValues) {
  const UpdateInfo info = ReadUpdateInfo(IniFile::parse("[SuperDat-IA32]\nDATVersion=5000\n"));
  EXPECT_EQ(info.ZipName, "");
  EXPECT_EQ(info.ZipPath, "");
  EXPECT_EQ(info.DatVersionValue, "5000");
  // Both version labels are always appended, so a missing engine version leaves its label at the
  // end of the caption with nothing after it.
  EXPECT_EQ(CaptionWithVersions("Vakdune", info), "Vakdune病毒库版本：5000杀毒引擎版本：");
}

TEST(UpdateDescriptor, CaptionAndAddress) {
  UpdateInfo info;
  info.DatVersionValue = "5000";
  info.EngineVersionValue = "4400";
  EXPECT_EQ(CaptionWithVersions("Vakdune", info), "Vakdune病毒库版本：5000杀毒引擎版本：4400");
  // Without a scheme argument the address is ftp; the host with its port goes before the fixed
  // descriptor path.
  EXPECT_EQ(DescriptorAddress("127.0.0.1:2121"),
            "ftp://127.0.0.1:2121/pub/antivirus/datfiles/4.x/update.ini");
  EXPECT_EQ(DescriptorAddress("mirror.example:8443", "https"),
            "https://mirror.example:8443/pub/antivirus/datfiles/4.x/update.ini");
  // Scheme, host and path are joined as given, so a bracketed IPv6 host passes through unchanged.
  EXPECT_EQ(UpdateServerAddress("http", "[::1]", "/pub/dat-5000.zip"),
            "http://[::1]/pub/dat-5000.zip");
  // The folder must be non-empty and end in either separator, so a file name can be appended
  // directly.
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\');
}

// Values that would send the download, the user name or the password elsewhere, or make
// the program write, check or delete a file of the descriptor's choosing.
TEST(UpdateDescriptor, RefusesValuesTheProgramMustNotUse) {
  // refused holds the section and key that RefusedDescriptorKey returns, or is empty when the
  // values are accepted. An absolute path ending in a slash is accepted, and names match their
  // extension regardless of case. An empty package name is accepted, as is a descriptor with all
  // three values empty. An empty path is refused once a zip name is given.
  const struct {
    const char* path;
    const char* zip;
    const char* package;
    const char* refused; // empty: accepted
  } cases[] = {
      {"/pub/antivirus/datfiles/4.x/", "dat-5000.zip", "sdat5000.exe", ""},
      {"/", "DAT-5000.ZIP", "SDAT5000.Exe", ""},
      {"/pub/", "dat-5000.zip", "", ""},
      {"", "", "", ""}, // a descriptor without update files
      {"@attacker:2121/pub/", "dat-5000.zip", "sdat5000.exe", "[zip] filepath"},
      {"/pub@attacker:2121/", "dat-5000.zip", "sdat5000.exe", "[zip] filepath"},
      {"pub/", "dat-5000.zip", "sdat5000.exe", "[zip] filepath"},
      {"", "dat-5000.zip", "", "[zip] filepath"},
      {"/pub\\dat/", "dat-5000.zip", "sdat5000.exe", "[zip] filepath"},
      {"/pub/\r\nDELE x/", "dat-5000.zip", "sdat5000.exe", "[zip] filepath"},
      {"/pub/\t/", "dat-5000.zip", "sdat5000.exe", "[zip] filepath"},
      {"/pub/", "keep.txt", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "sdat5000.exe", "sdat5000.exe", "[zip] filename"},
      {"/pub/", ".zip", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "../dat.zip", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "sub\\dat.zip", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "c:dat.zip", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "u@host.zip", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "dat\x7f.zip", "sdat5000.exe", "[zip] filename"},
      {"/pub/", "dat-5000.zip", "version.dll", "[SuperDat-IA32] filename"},
      {"/pub/", "dat-5000.zip", "dat-5000.zip", "[SuperDat-IA32] filename"},
      {"/pub/", "dat-5000.zip", "/tmp/sdat.exe", "[SuperDat-IA32] filename"},
      {"/pub/", "dat-5000.zip", "sdat\n.exe", "[SuperDat-IA32] filename"},
  };
  // The refused values cover several kinds of text. Paths with @, without a leading slash, or with
  // a backslash or control characters are refused. Zip names that do not end in .zip, have nothing
  // before .zip, or hold .., a backslash, a drive colon, @ or DEL are refused. Package names that
  // do not end in .exe, are absolute, or hold a newline are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.zip + " " + c.package);
    UpdateInfo info;
    info.ZipPath = c.path;
    info.ZipName = c.zip;
    info.PackageName = c.package;
    info.DatVersionValue = "5000";
    EXPECT_EQ(RefusedDescriptorKey(info), c.refused);
  }
}

} // namespace
