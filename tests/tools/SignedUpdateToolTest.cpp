// vakdune-update and signed update sets: descriptors signed with the openssl command by
// code-signing certificates of a test CA, served by a real FTP server.

#include "UpdateSet.h"

#include <gtest/gtest.h>

using namespace vakdune::test;

namespace {

using Kind = TestCertificates::Kind;

constexpr int kExitRefused = 5;

// What a refused set must leave alone: the engine folder as it was.
void keepOldDefinitions(const UpdateSet& set) {
  stdfs::create_directories(set.engineFolder());
  writeFile(set.engineFolder() / "avvscan.dat", "old definitions");
}

// Beside the job's own folder.
bool engineUnchanged(const UpdateSet& set) {
  return readFile(set.engineFolder() / "avvscan.dat") == "old definitions" &&
         std::ranges::count_if(
             stdfs::directory_iterator(set.engineFolder()), stdfs::directory_iterator(),
             [](const auto& item) { return item.path().filename() != kJobFolder; }) == 1;
}

// A set signed by the listed signer installs, and the installed state names the
// descriptor it came from.
TEST(SignedUpdateTool, AGoodSignatureInstalls) {
  const UpdateSet set(smallDefinitions(), loggingServer());
  set.writeSignedDescriptor("5000", "4400");
  set.sign();
  set.requireSignatures();
  const ToolRun run = set.update({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_TRUE(contains(set.serverLog(), "RETR update.ini.sig")) << set.serverLog();
  EXPECT_TRUE(contains(set.installedState(),
                       "DescriptorSHA256=" + sha256Of(set.serverFile("update.ini")) + "\n"))
      << set.installedState();
}

// Every way a signed set can fail the rules: refused with the reason, exit 5, the engine
// folder unchanged. A descriptor that fails is refused before anything is downloaded; a
// file that is not the signed one is set aside before anything is extracted.
TEST(SignedUpdateTool, RefusedSetsLeaveTheEngineFolderAlone) {
  const struct {
    const char* name;
    std::function<void(const UpdateSet&)> arrange;
    const char* reason;
    bool zipFetched;
  } cases[] = {
      {"unsigned", [](const UpdateSet& s) { s.writeSignedDescriptor("5000", "4400"); },
       "The update descriptor was refused: it is not signed (no update.ini.sig)", false},
      {"changed after signing",
       [](const UpdateSet& s) {
         s.writeSignedDescriptor("5000", "4400");
         s.sign();
         writeFile(s.serverFile("update.ini"),
                   readFile(s.serverFile("update.ini")) + "[zip]\r\nextra=1\r\n");
       },
       "its signature is not trusted: the signature does not match the signed bytes", false},
      {"another signer",
       [](const UpdateSet& s) {
         s.writeSignedDescriptor("5000", "4400");
         s.sign(Kind::OtherSigner);
       },
       "is not in UpdateSigners", false},
      {"an expired certificate",
       [](const UpdateSet& s) {
         s.writeSignedDescriptor("5000", "4400");
         s.sign(Kind::ExpiredSigner);
       },
       "certificate chain: certificate has expired", false},
      {"an expired set",
       [](const UpdateSet& s) {
         UpdateSet::Signing signing;
         signing.expires = "2020-01-01T00:00:00Z";
         s.writeSignedDescriptor("5000", "4400", signing);
         s.sign();
       },
       "it expired at 2020-01-01T00:00:00Z", false},
      {"a key of [Signed] missing",
       [](const UpdateSet& s) {
         UpdateSet::Signing signing;
         signing.leaveOut = "ZipSize";
         s.writeSignedDescriptor("5000", "4400", signing);
         s.sign();
       },
       "the key [Signed] ZipSize is missing", false},
      {"a wrong digest",
       [](const UpdateSet& s) {
         UpdateSet::Signing signing;
         signing.zipSha256 = std::string(64, '0');
         s.writeSignedDescriptor("5000", "4400", signing);
         s.sign();
       },
       "was refused: its SHA-256 is not the one the signed descriptor names", true},
      {"a wrong size",
       [](const UpdateSet& s) {
         UpdateSet::Signing signing;
         signing.zipSize = std::to_string(stdfs::file_size(s.serverFile(kZipName)) + 1);
         s.writeSignedDescriptor("5000", "4400", signing);
         s.sign();
       },
       "the signed descriptor names", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdateSet set(smallDefinitions(), loggingServer());
    keepOldDefinitions(set);
    c.arrange(set);
    set.requireSignatures();
    const ToolRun run = set.update({});
    EXPECT_EQ(run.exitCode, kExitRefused) << run.err;
    EXPECT_TRUE(contains(run.err, c.reason)) << run.err;
    // A descriptor that passed its checks has had its versions printed.
    EXPECT_EQ(run.out, c.zipFetched ? "病毒库版本：5000杀毒引擎版本：4400\n" : "");
    EXPECT_TRUE(engineUnchanged(set));
    EXPECT_EQ(set.installedState(), "");
    EXPECT_EQ(set.zipDownloads(), c.zipFetched ? 1U : 0U) << set.serverLog();
    const stdfs::path zip = set.workFolder() / kZipName;
    EXPECT_FALSE(stdfs::exists(zip));
    EXPECT_EQ(stdfs::exists(zip.string() + ".bad"), c.zipFetched);
  }
}

// Signed updates asked for without a signer to check them against are bad settings; with
// them off (the default while no signer is named), the signature is never fetched.
TEST(SignedUpdateTool, TheSettingsDecideWhetherASignatureIsFetched) {
  const UpdateSet set(smallDefinitions(), loggingServer());
  set.writeSignedDescriptor("5000", "4400");
  set.sign();
  set.writeSettings("RequireSignedUpdates=required\n");
  ToolRun run = set.update({});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "RequireSignedUpdates=required needs the fingerprint of a "
                                "signer in UpdateSigners."))
      << run.err;

  set.writeSettings("");
  run = set.update({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(set.engineHoldsTheZip());
  EXPECT_TRUE(contains(set.serverLog(), "RETR update.ini")) << set.serverLog();
  EXPECT_FALSE(contains(set.serverLog(), "update.ini.sig")) << set.serverLog();
}

// A signed set older than the installed one is a rollback: refused (also by --check),
// installed.ini unchanged, unless --allow-downgrade. An unsigned older set only gets a
// status line: a forged high version must not hold back genuine updates for good.
TEST(SignedUpdateTool, NoRollbackOfASignedSet) {
  UpdateSet set(smallDefinitions());
  set.requireSignatures();
  set.writeSignedDescriptor("9999", "4400");
  set.sign();
  ASSERT_EQ(set.update({}).exitCode, 0);
  const std::string installed9999 = set.installedState();
  ASSERT_TRUE(contains(installed9999, "DATVersion=9999\n")) << installed9999;

  set.writeSignedDescriptor("1000", "4400");
  set.sign();
  for (const char* mode : {"", "--check"}) {
    SCOPED_TRACE(mode);
    const ToolRun run = set.update(std::string(mode).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{mode});
    EXPECT_EQ(run.exitCode, kExitRefused) << run.err;
    EXPECT_TRUE(contains(run.err, "The update was refused: its definition version 1000 is older "
                                  "than the installed version 9999"))
        << run.err;
    EXPECT_EQ(set.installedState(), installed9999);
  }
  // An older engine alone is refused too.
  set.writeSignedDescriptor("9999", "4399");
  set.sign();
  ToolRun run = set.update({});
  EXPECT_EQ(run.exitCode, kExitRefused) << run.err;
  EXPECT_TRUE(contains(run.err, "its engine version 4399 is older than the installed version 4400"))
      << run.err;

  // The package is held to the same rule.
  set.requireSignatures("TrustedPublishers=Vendor\n");
  run = set.update({"--package"});
  EXPECT_EQ(run.exitCode, kExitRefused) << run.err;
  EXPECT_TRUE(contains(run.err, "its engine version 4399 is older")) << run.err;
  set.requireSignatures();

  set.writeSignedDescriptor("1000", "4400");
  set.sign();
  run = set.update({"--allow-downgrade"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(set.installedState(), "DATVersion=1000\n"));

  // Unsigned (RequireSignedUpdates off): installed, with a status line.
  set.writeSettings("");
  set.writeDescriptor("999", "4400");
  run = set.update({}, {}, true);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(contains(run.out, "The update's definition version 999 is older than the installed "
                                "version 1000; it is installed, as its descriptor is not signed"))
      << run.out;
  EXPECT_TRUE(contains(set.installedState(), "DATVersion=999\n"));
}

// --check of a set whose signature has run out says so with exit 5: a mirror frozen on an
// old set does not read as "already current".
TEST(SignedUpdateTool, CheckNamesAnExpiredSet) {
  const UpdateSet set(smallDefinitions());
  set.requireSignatures();
  set.writeSignedDescriptor("5000", "4400");
  set.sign();
  ASSERT_EQ(set.update({}).exitCode, 0);
  EXPECT_EQ(set.update({"--check"}).exitCode, 0);

  UpdateSet::Signing expired;
  expired.expires = "2021-06-01T12:00:00Z";
  set.writeSignedDescriptor("5000", "4400", expired);
  set.sign();
  const ToolRun run = set.update({"--check"});
  EXPECT_EQ(run.exitCode, kExitRefused);
  EXPECT_TRUE(contains(run.err, "it expired at 2021-06-01T12:00:00Z")) << run.err;
  EXPECT_EQ(run.out, "");
}

// Versions are printed and recorded: one that holds an escape sequence makes the
// descriptor a bad one, whether signed or not.
TEST(SignedUpdateTool, AVersionWithAnEscapeSequenceIsABadDescriptor) {
  const UpdateSet set(smallDefinitions());
  set.writeDescriptor("5000\x1b]0;owned\x07", "4400");
  const ToolRun run = set.update({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(contains(run.err, "\x1b")) << run.err;
  EXPECT_FALSE(set.engineHoldsFiles());
  EXPECT_EQ(set.installedState(), "");
}

} // namespace
