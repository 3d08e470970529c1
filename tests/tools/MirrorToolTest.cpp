// vakdune-update --mirror: an organisation's signing mirror fetches the vendor's set from
// pyftpdlib or nginx, checks it, signs a copy of the descriptor and publishes the set;
// clients of the mirror install over HTTPS.

#include "UpdateSet.h"
#include "app/descriptor/UpdateDescriptor.h"
#include "platform/Fingerprint.h"
#include "platform/IniFile.h"
#include "platform/PeImageBuilder.h"
#include "platform/signature/DetachedSignature.h"
#include "platform/signature/Digest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <random>

using namespace vakdune::test;

namespace {

using Kind = TestCertificates::Kind;

const TestCertificates& certificates() {
  return TestCertificates::instance();
}

// The package check of the mirror uses the system's store, which this stands in for.
Environment trustTheTestCa() {
  return {{"SSL_CERT_FILE", certificates().caFile()}};
}

// A vendor's set with a package that the test signer signed (Authenticode), a folder the
// mirror publishes into, and the mirror's command line.
class MirrorSetup {
public:
  explicit MirrorSetup(std::unique_ptr<UpdateSet> vendor) : vendor_(std::move(vendor)) {
    writeSignedPackage();
  }

  [[nodiscard]] ToolRun mirror(std::vector<std::string> extra = {}, Environment env = {}) const {
    std::vector<std::string> arguments = mirrorArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto trust = trustTheTestCa();
    env.insert(env.end(), trust.begin(), trust.end());
    return vendor_->update(arguments, env);
  }
  // The same run in the background; one with a stop point runs the build of the tool that
  // has them.
  [[nodiscard]] std::unique_ptr<StartedTool> startMirror(const std::string& stopAt) const {
    Environment env;
    if (!stopAt.empty()) {
      env.emplace_back("VAKDUNE_TEST_STOP_AT", stopAt);
    }
    const auto trust = trustTheTestCa();
    env.insert(env.end(), trust.begin(), trust.end());
    UpdateSet::Launch launch;
    if (!stopAt.empty()) {
      launch.tool = kUpdateWithTestHooks;
    }
    return vendor_->startUpdate(mirrorArguments(), env, false, launch);
  }

  // A new set from the vendor: another version, other definitions.
  void vendorPublishes(int datVersion) {
    vendor_->replaceZip(definitionsOf(datVersion));
    vendor_->writeDescriptor(std::to_string(datVersion), "4400");
  }
  [[nodiscard]] static std::vector<FixtureEntry> definitionsOf(int datVersion) {
    return {entry("avvscan.dat", patternBytes(70000, static_cast<size_t>(datVersion)))};
  }

  [[nodiscard]] UpdateSet& vendor() const { return *vendor_; }
  [[nodiscard]] stdfs::path folder() const { return published_.path() / "mirror"; }
  [[nodiscard]] stdfs::path currentFiles() const { return folder() / "current" / kServerFolder; }

private:
  [[nodiscard]] std::vector<std::string> mirrorArguments() const {
    return {"--mirror",     folder().string(),
            "--sign-key",   certificates().keyFile(Kind::Signer),
            "--sign-cert",  certificates().certificateFile(Kind::Signer),
            "--sign-chain", certificates().caFile()};
  }
  void writeSignedPackage() const {
    const std::vector<uint8_t> image = PeImageBuilder().build();
    const TempFolder& home = vendor_->home();
    home.write("unsigned.exe", std::string(image.begin(), image.end()));
    const CommandResult signing =
        runCommand("cd " + shellQuote(home.path().string()) + " && osslsigncode sign -certs " +
                   shellQuote(certificates().certificateFile(Kind::Signer)) + " -key " +
                   shellQuote(certificates().keyFile(Kind::Signer)) +
                   " -n Vakdune -h sha256 -in unsigned.exe -out signed.exe 2>&1");
    ASSERT_EQ(signing.status, 0) << signing.output;
    writeFile(vendor_->serverFile(kPackageName), home.read("signed.exe"));
  }

  std::unique_ptr<UpdateSet> vendor_;
  TempFolder published_{"mirror-published"};
};

// What a reader finds through "current": nothing yet, or a set whose signature by the
// signer verifies over its descriptor and whose files are the ones the descriptor names.
// Empty when that holds, else what does not. A set that was removed while it was read
// (two sets were published meanwhile) has vanished, not mixed: it counts as holding.
std::string setProblem(const stdfs::path& mirror, const std::string& signer) {
  std::error_code error;
  const stdfs::path target = stdfs::read_symlink(mirror / "current", error);
  if (error) {
    return stdfs::exists(mirror / "current") ? "current is no link" : "";
  }
  const stdfs::path files = mirror / target / kServerFolder;
  std::string problem;
  try {
    const std::string descriptor = readFile(files / "update.ini");
    const vakdune::DetachedSignatureVerdict verdict =
        vakdune::verifyDetachedSignature(descriptor, readFile(files / "update.ini.sig"),
                                         {{signer}, certificates().caFile(), std::nullopt});
    const vakdune::app::UpdateInfo info =
        vakdune::app::ReadUpdateInfo(vakdune::IniFile::parse(descriptor));
    const vakdune::FileDigest zip = vakdune::digestOfFile((files / kZipName).string());
    const vakdune::FileDigest package = vakdune::digestOfFile((files / kPackageName).string());
    if (!verdict.trusted) {
      problem = verdict.reason;
    } else if (zip.sha256 != info.Signed.ZipSHA256 ||
               std::to_string(zip.size) != info.Signed.ZipSize ||
               package.sha256 != info.Signed.PackageSHA256 ||
               std::to_string(package.size) != info.Signed.PackageSize) {
      problem = "the files are not the ones its descriptor names";
    }
  } catch (const std::exception& failure) {
    problem = failure.what();
  }
  if (!problem.empty() && !stdfs::exists(mirror / target)) {
    return {};
  }
  return problem.empty() ? problem : target.string() + ": " + problem;
}

std::string testSigner() {
  return *vakdune::sha256FingerprintNamed(certificates().fingerprint(Kind::Signer));
}

size_t setCount(const stdfs::path& mirror) {
  return static_cast<size_t>(
      std::distance(stdfs::directory_iterator(mirror / "sets"), stdfs::directory_iterator()));
}

// Against pyftpdlib and nginx as the vendor: the published set is the vendor's with a
// signed copy of its descriptor, and a client that requires the mirror's signature
// installs the zip, and starts the package pinned by its certificate's fingerprint.
TEST(MirrorTool, PublishesACheckedSignedSetThatClientsInstall) {
  for (const bool httpVendor : {false, true}) {
    SCOPED_TRACE(httpVendor ? "nginx" : "pyftpdlib");
    const MirrorSetup setup(
        httpVendor ? std::make_unique<UpdateSet>(smallDefinitions(), UpdateSet::HttpVendor{})
                   : std::make_unique<UpdateSet>(smallDefinitions()));
    const std::string vendorDescriptor = readFile(setup.vendor().serverFile("update.ini"));
    const ToolRun run = setup.mirror({"--expires-in", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("published sets/")) << run.out;
    EXPECT_TRUE(contains(run.out, "病毒库版本：5000杀毒引擎版本：4400), valid until ")) << run.out;
    EXPECT_TRUE(stdfs::is_symlink(setup.folder() / "current"));
    EXPECT_EQ(setProblem(setup.folder(), testSigner()), "");

    // The vendor's bytes, then the mirror's section; the openssl command agrees with the
    // signature.
    const std::string descriptor = readFile(setup.currentFiles() / "update.ini");
    EXPECT_TRUE(descriptor.starts_with(vendorDescriptor));
    EXPECT_TRUE(contains(descriptor, "[Signed]\r\nZipSHA256=" +
                                         sha256Of(setup.vendor().serverFile(kZipName)) + "\r\n"));
    EXPECT_EQ(readFile(setup.currentFiles() / kZipName),
              readFile(setup.vendor().serverFile(kZipName)));
    const CommandResult peer =
        runCommand("openssl cms -verify -binary -inform DER -in " +
                   shellQuote((setup.currentFiles() / "update.ini.sig").string()) + " -content " +
                   shellQuote((setup.currentFiles() / "update.ini").string()) + " -CAfile " +
                   shellQuote(certificates().caFile()) + " -purpose any -out /dev/null 2>&1");
    EXPECT_EQ(peer.status, 0) << peer.output;

    const UpdateSet client(smallDefinitions(),
                           UpdateSet::HttpsMirror{(setup.folder() / "current").string()});
    client.requireSignatures();
    ToolRun install = client.update({});
    EXPECT_EQ(install.exitCode, 0) << install.err;
    EXPECT_TRUE(client.engineHoldsTheZip());

    client.requireSignatures("TrustedPublishers=" + certificates().fingerprint(Kind::Signer) +
                             "\n");
    install = client.update({"--package", "--force"}, trustTheTestCa(), true);
    EXPECT_EQ(install.exitCode, 0) << install.out;
    EXPECT_TRUE(contains(install.out, "Starting the package")) << install.out;

    // The vendor's own set is unsigned: a client (or a mirror) that requires signatures
    // refuses it, however the server answers for the missing signature.
    setup.vendor().requireSignatures();
    for (const ToolRun& refused : {setup.vendor().update({}), setup.mirror()}) {
      EXPECT_EQ(refused.exitCode, 5) << refused.err;
      EXPECT_TRUE(contains(refused.err, "it is not signed (no update.ini.sig)")) << refused.err;
    }
  }
}

// A set that fails its check is not published: the file is set aside, and the folder
// keeps what it had. A key the clients would refuse stops the mirror before it fetches.
TEST(MirrorTool, PublishesNothingThatFailsItsCheck) {
  MirrorSetup setup(std::make_unique<UpdateSet>(smallDefinitions(), loggingServer()));
  const std::string zip = setup.vendor().serverFile(kZipName);
  const std::string goodZip = readFile(zip);
  std::string damaged = goodZip;
  damaged[1000] = static_cast<char>(damaged[1000] ^ 0x55); // inside the first entry's data
  writeFile(zip, damaged);
  ToolRun run = setup.mirror();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "The zip failed its check: ")) << run.err;
  EXPECT_TRUE(stdfs::exists(setup.vendor().workFolder() / (std::string(kZipName) + ".bad")));
  EXPECT_FALSE(stdfs::exists(setup.folder() / "current"));

  writeFile(zip, goodZip);
  writeFile(setup.vendor().serverFile(kPackageName), setup.vendor().home().read("unsigned.exe"));
  run = setup.mirror();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(contains(run.err, "The package's signature does not verify: the file is not signed"))
      << run.err;
  EXPECT_FALSE(stdfs::exists(setup.folder() / "current"));

  const size_t fetchedBefore = setup.vendor().zipDownloads();
  run = setup.vendor().update({"--mirror", setup.folder().string(), "--sign-key",
                               certificates().keyFile(Kind::Good), "--sign-cert",
                               certificates().certificateFile(Kind::Good)});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(contains(run.err, "does not name the code-signing usage")) << run.err;
  EXPECT_EQ(setup.vendor().zipDownloads(), fetchedBefore);
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"--mirror", "x"},
           {"--sign-key", "k", "--sign-cert", "c"},
           {"--mirror", "x", "--sign-key", "k", "--sign-cert", "c", "--check"},
           {"--mirror", "x", "--sign-key", "k", "--sign-cert", "c", "--expires-in", "0"}}) {
    EXPECT_EQ(setup.vendor().update(line).exitCode, 2) << line.back();
  }
}

// A reader of the mirror's folder, resolving "current" over and over while the mirror
// publishes new sets and is killed at every step of its publication and at random
// moments, never finds a set whose descriptor, signature and files do not belong
// together; the next complete run publishes the vendor's latest set (not a file a killed
// run left), which clients install, and the folder keeps no more than that set and the
// one before it.
TEST(MirrorTool, AReaderNeverSeesAMixedSet) {
  MirrorSetup setup(std::make_unique<UpdateSet>(smallDefinitions()));
  ASSERT_EQ(setup.mirror().exitCode, 0);

  std::atomic<bool> stop = false;
  std::atomic<int> looks = 0;
  std::mutex problemsLock;
  std::vector<std::string> problems;
  const std::string signer = testSigner();
  std::thread reader([&] {
    while (!stop) {
      if (std::string problem = setProblem(setup.folder(), signer); !problem.empty()) {
        const std::lock_guard<std::mutex> hold(problemsLock);
        problems.push_back(std::move(problem));
      }
      ++looks;
    }
  });

  const char* const steps[] = {"mirror-set-created",       "mirror-file-placed:1",
                               "mirror-file-placed:2",     "mirror-descriptor-written",
                               "mirror-signature-written", "mirror-link-made",
                               "mirror-switched"};
  int version = 5000;
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    setup.vendorPublishes(++version);
    const ToolRun run = setup.startMirror(step)->finish();
    EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
  }
  std::mt19937 random(25); // the same moments in every run of the test
  for (int kill = 0; kill < 6; ++kill) {
    setup.vendorPublishes(++version);
    const auto run = setup.startMirror({});
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 600));
    ::kill(run->pid(), SIGKILL);
    (void)run->finish(std::chrono::seconds(60));
  }
  // A run stopped once the zip was whole leaves it in the working folder; the vendor's next
  // zip must not be taken for it.
  setup.vendorPublishes(++version);
  EXPECT_EQ(setup.startMirror("mirror-set-created")->finish().exitCode, 128 + SIGKILL);
  setup.vendorPublishes(++version);
  const ToolRun last = setup.mirror();
  stop = true;
  reader.join();
  EXPECT_EQ(last.exitCode, 0) << last.err;
  EXPECT_GT(looks, 0);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(setProblem(setup.folder(), signer), "");
  EXPECT_LE(setCount(setup.folder()), 2U);

  UpdateSet client(MirrorSetup::definitionsOf(version),
                   UpdateSet::HttpsMirror{(setup.folder() / "current").string()});
  client.requireSignatures();
  const ToolRun install = client.update({});
  EXPECT_EQ(install.exitCode, 0) << install.err;
  EXPECT_TRUE(client.engineHoldsTheZip());
  EXPECT_TRUE(contains(client.installedState(), "DATVersion=" + std::to_string(version) + "\n"));
}

} // namespace
