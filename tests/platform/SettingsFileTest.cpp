#include "platform/SettingsFile.h"

#include "platform/Fingerprint.h"
#include "platform/JobLock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace vakdune;

namespace {

// The file as the settings store writes and users edit it: the [General] section, quoted
// values, commas making lists; every key of another section is not ours.
TEST(SettingsFile, ReadsTheGeneralSection) {
  const LoadedSettings loaded = parseSettingsText("; written by hand\n"
                                                  "[General]\n"
                                                  "UpdateServerHost = mirror.example:2121\n"
                                                  "EngineFolder=\"/srv/engine, main\"\n"
                                                  "ConnectTimeout=0\r\n"
                                                  "ReadTimeout=15\n"
                                                  "TrustedPublishers=Vendor Ltd, \"Other, Inc.\"\n"
                                                  "WorkFolder=/var/cache/vakdune\n"
                                                  "FtpDataMode=Passive\n"
                                                  "DataConnectTimeout=3\n"
                                                  "UpdateServerScheme=HTTPS\n"
                                                  "FtpTls=Opportunistic\n"
                                                  "TlsCaFile=/etc/mirror-ca.pem\n"
                                                  "ProxyServer= cache.lan:3128 \n"
                                                  "ProxyUser=fleet\n"
                                                  "ProxyPasswordFile=/run/credentials/pw\n"
                                                  "NoProxy=.lan, 10.0.0.0/8\n"
                                                  "MaxDownloadSize=0\n"
                                                  "LowSpeedLimit=100\n"
                                                  "LowSpeedTime=5\n"
                                                  "UpdateServerHost=second.example\n"
                                                  "[Other]\n"
                                                  "AnonymousPassword=not-ours\n");
  EXPECT_TRUE(loaded.problems.empty());
  const Settings& s = loaded.settings;
  EXPECT_EQ(s.updateServerHost, "mirror.example:2121"); // the first match wins
  EXPECT_EQ(s.engineFolder, "/srv/engine, main");
  EXPECT_EQ(s.connectTimeoutSeconds, 0);
  EXPECT_EQ(s.readTimeoutSeconds, 15);
  EXPECT_EQ(s.trustedPublishers, (std::vector<std::string>{"Vendor Ltd", "Other, Inc."}));
  EXPECT_EQ(s.workFolder, "/var/cache/vakdune");
  EXPECT_EQ(s.ftpDataMode, FtpDataMode::Passive);
  EXPECT_EQ(s.dataConnectTimeoutSeconds, 3);
  EXPECT_EQ(s.updateServerScheme, UpdateServerScheme::Https);
  EXPECT_EQ(s.ftpTls, FtpTls::Opportunistic);
  EXPECT_EQ(s.tlsCaFile, "/etc/mirror-ca.pem");
  EXPECT_EQ(s.proxyServer, "cache.lan:3128");
  EXPECT_EQ(s.proxyUser, "fleet");
  EXPECT_EQ(s.proxyPasswordFile, "/run/credentials/pw");
  EXPECT_EQ(s.noProxy, ".lan,10.0.0.0/8");
  EXPECT_EQ(parseSettingsText("").settings.noProxy, std::nullopt); // no_proxy then applies
  EXPECT_EQ(s.maxDownloadSize, 0U);
  EXPECT_EQ(s.lowSpeedLimit, 100U);
  EXPECT_EQ(s.lowSpeedTimeSeconds, 5);
  EXPECT_EQ(s.anonymousPassword, Settings{}.anonymousPassword);
  // The bounds of a download without settings: 2 GiB when no size is announced, and at
  // least 1,024 bytes per second over every 60 seconds.
  EXPECT_EQ(Settings{}.maxDownloadSize, 2147483648U);
  EXPECT_EQ(Settings{}.lowSpeedLimit, 1024U);
  EXPECT_EQ(Settings{}.lowSpeedTimeSeconds, 60);
}

// A wrong value is named and keeps the default; the tools refuse to run on it.
TEST(SettingsFile, NamesWrongValues) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"[General]\nReadTimeout=abc\n",
       "ReadTimeout must be a whole number of seconds, not \"abc\"."},
      {"[General]\nConnectTimeout=-5\n", "ConnectTimeout must be a whole number"},
      {"[General]\nConnectTimeout=10s\n", "ConnectTimeout must be a whole number"},
      {"[General]\nUpdateServerHost=\n", "UpdateServerHost must name a server."},
      {"[General]\nUpdateServerHost=a,,b\n",
       "UpdateServerHost must list servers as host, host:port or [IPv6]:port separated by "
       "commas, not \"a, , b\"."},
      {"[General]\nUpdateServerHost=a, b:99999\n", "UpdateServerHost must list servers"},
      {"[General]\nUpdateServerHost=::1\n", "UpdateServerHost must list servers"},
      {"[General]\nMirrorRetryDelay=soon\n", "MirrorRetryDelay must be a whole number of seconds"},
      {"[General]\nEngineFolder=a,b\n", "EngineFolder must be one text, not a list."},
      {"[General]\nEngineFolder=\n", "EngineFolder is empty"},
      {"[General]\nEngineFolder=\"  \"\n", "EngineFolder is empty"},
      {"[General]\nFtpDataMode=sideways\n", "FtpDataMode must be auto, active or passive"},
      {"[General]\nDataConnectTimeout=x\n", "DataConnectTimeout must be a whole number"},
      {"[General]\njust some words\n", "Line 2 is not a key=value line."},
      {"[General]\nUpdateServerScheme=gopher\n",
       "UpdateServerScheme must be ftp, http or https, not \"gopher\"."},
      {"[General]\nFtpTls=yes\n", "FtpTls must be off, required or opportunistic"},
      {"[General]\nMaxDownloadSize=2G\n",
       "MaxDownloadSize must be a whole number of bytes, not \"2G\"."},
      {"[General]\nLowSpeedLimit=-1\n", "LowSpeedLimit must be a whole number of bytes per second"},
      {"[General]\nLowSpeedTime=1m\n", "LowSpeedTime must be a whole number of seconds"},
  };
  for (const auto& c : cases) {
    const LoadedSettings loaded = parseSettingsText(c.text);
    ASSERT_EQ(loaded.problems.size(), 1U) << c.text;
    EXPECT_EQ(loaded.problems[0].rfind(c.problem, 0), 0U) << loaded.problems[0];
  }
  EXPECT_EQ(parseSettingsText("[General]\nReadTimeout=abc\n").settings.readTimeoutSeconds,
            Settings{}.readTimeoutSeconds);
  EXPECT_EQ(parseSettingsText("[General]\nUpdateServerScheme=gopher\n").settings.updateServerScheme,
            UpdateServerScheme::Ftp);
  // An empty engine folder is not replaced by the default: nothing is installed at all.
  EXPECT_EQ(parseSettingsText("[General]\nEngineFolder=\n").settings.engineFolder, "");
  // A value that names no TLS mode is not taken as none: the window, which goes on with
  // wrong values, then asks for TLS.
  EXPECT_EQ(parseSettingsText("[General]\nFtpTls=yes\n").settings.ftpTls, FtpTls::Required);
  EXPECT_FALSE(readSettingsFile("/nonexistent/Vakdune.ini").problems.empty());
}

// A settings file that exists but cannot be read, such as a folder given to --config, is
// a problem like a missing one, not an empty file of defaults.
TEST(SettingsFile, AFolderIsNoSettingsFile) {
  const test::TempFolder folder("settings-folder");
  const LoadedSettings loaded = readSettingsFile(folder.path().string());
  ASSERT_EQ(loaded.problems.size(), 1U);
  EXPECT_EQ(loaded.problems[0],
            "Cannot read the settings file \"" + folder.path().string() + "\".");
}

constexpr const char* kSigner = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:"
                                "67:89:AB:CD:EF:01:23:45:67:89";
constexpr const char* kSignerDigits =
    "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

// Signed descriptors are required once a signer is named, unless turned off; asking for
// them without a signer is a problem (the tools exit with 2), and the window, which goes
// on, then refuses every descriptor rather than none.
TEST(SettingsFile, SignedUpdatesFollowTheSigners) {
  const std::string signer = kSigner;
  const std::string digits = kSignerDigits;
  const struct {
    std::string text;
    std::vector<std::string> signers;
    SignedUpdates mode;
    std::string problem; // empty: none
  } cases[] = {
      {"", {}, SignedUpdates::Off, ""},
      {"RequireSignedUpdates=off\n", {}, SignedUpdates::Off, ""},
      {"UpdateSigners=" + signer + "\n", {digits}, SignedUpdates::Required, ""},
      // Colons and letter case do not matter; two signers make a list.
      {"UpdateSigners=" + digits + ", " + signer + "\n",
       {digits, digits},
       SignedUpdates::Required,
       ""},
      {"UpdateSigners=" + signer + "\nRequireSignedUpdates=OFF\n",
       {digits},
       SignedUpdates::Off,
       ""},
      {"RequireSignedUpdates=required\n",
       {},
       SignedUpdates::Required,
       "RequireSignedUpdates=required needs the fingerprint of a signer in UpdateSigners."},
      {"UpdateSigners=" + signer + "\nRequireSignedUpdates=yes please\n",
       {digits},
       SignedUpdates::Required,
       "RequireSignedUpdates must be off or required, not \"yes please\"."},
      {"UpdateSigners=AB:CD\n",
       {},
       SignedUpdates::Off,
       "UpdateSigners must list SHA-256 fingerprints (64 hexadecimal digits), not \"AB:CD\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LoadedSettings loaded = parseSettingsText("[General]\n" + c.text);
    EXPECT_EQ(loaded.settings.updateSigners, c.signers);
    EXPECT_EQ(loaded.settings.signedUpdates, c.mode);
    if (c.problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << loaded.problems.front();
    } else {
      ASSERT_EQ(loaded.problems.size(), 1U);
      EXPECT_EQ(loaded.problems[0], c.problem);
    }
  }
}

// The hooks' command lines are split as the line stands, not as the file's quoting and
// lists would have them: blanks separate words, double quotes keep blanks and commas.
TEST(SettingsFile, SplitsTheHooksCommandLinesIntoWords) {
  using Words = std::vector<std::string>;
  const struct {
    const char* value;
    Words words;
  } cases[] = {
      {"/usr/bin/systemctl reload scanner.service",
       {"/usr/bin/systemctl", "reload", "scanner.service"}},
      {"  \"/opt/my tools/reload\"\t--now  ", {"/opt/my tools/reload", "--now"}},
      {"notify \"a, b\" c,d", {"notify", "a, b", "c,d"}},
      {"tag \"\" x", {"tag", "", "x"}},
      {"pre\"fix mid\"post", {"prefix midpost"}},
      {"it's $HOME > out", {"it's", "$HOME", ">", "out"}}, // nothing but blanks and quotes
  };
  for (const auto& c : cases) {
    const LoadedSettings loaded = parseSettingsText(std::string("[General]\nOnUpdateExecute=") +
                                                    c.value + "\nOnErrorExecute=" + c.value + "\n");
    EXPECT_TRUE(loaded.problems.empty()) << c.value;
    EXPECT_EQ(loaded.settings.onUpdateExecute, c.words) << c.value;
    EXPECT_EQ(loaded.settings.onErrorExecute, c.words) << c.value;
  }
  EXPECT_TRUE(parseSettingsText("[General]\nOnUpdateExecute=\n").settings.onUpdateExecute.empty());
  const LoadedSettings unclosed = parseSettingsText("[General]\nOnErrorExecute=mail \"admin\n");
  ASSERT_EQ(unclosed.problems.size(), 1U);
  EXPECT_EQ(unclosed.problems[0], "OnErrorExecute has a double quote that is not closed.");
  EXPECT_TRUE(unclosed.settings.onErrorExecute.empty());
}

// One job at a time across processes: a second open of the lock file is refused while the
// first holds it, a probe sees that without taking it, and the end of the holder frees it.
TEST(JobLock, OneHolderAtATime) {
  test::TempFolder folder("job-lock");
  const std::string path = folder.file("run/update.lock");
  JobLock first(path);
  EXPECT_FALSE(JobLock::heldElsewhere(path));
  ASSERT_TRUE(first.acquire(JobLock::Wait::No));
  EXPECT_TRUE(JobLock::heldElsewhere(path));
  JobLock second(path);
  EXPECT_FALSE(second.acquire(JobLock::Wait::No));
  first.release();
  EXPECT_FALSE(JobLock::heldElsewhere(path));
  EXPECT_TRUE(second.acquire(JobLock::Wait::No));

  // A holder that dies without releasing leaves the lock free.
  second.release();
  const pid_t child = fork();
  if (child == 0) {
    JobLock held(path);
    _exit(held.acquire(JobLock::Wait::No) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(JobLock::heldElsewhere(path));
}

// Fingerprints as openssl prints them or as bare digits; anything else is no fingerprint
// (and, in TrustedPublishers, a name).
TEST(Fingerprint, ReadsTheFormsPeopleWrite) {
  const std::string digits = kSignerDigits;
  EXPECT_EQ(sha256FingerprintNamed(kSigner), digits);
  EXPECT_EQ(sha256FingerprintNamed("  " + digits + "\t"), digits);
  EXPECT_EQ(fingerprintText(digits), kSigner);
  for (const std::string& text :
       {std::string(), digits.substr(2), digits + "00", "g" + digits.substr(1),
        std::string(kSigner).substr(1) + "9", "A:B" + std::string(kSigner).substr(3),
        std::string("Vendor Ltd")}) {
    EXPECT_EQ(sha256FingerprintNamed(text), std::nullopt) << text;
  }
}

} // namespace

// Mirrors: the file's commas make the value a list, kept as the servers' list text.
TEST(SettingsFile, ReadsSeveralMirrors) {
  const LoadedSettings loaded =
      parseSettingsText("[General]\nUpdateServerHost=a.example ,b.example:2121,[::1]\n"
                        "MirrorRetryDelay=0\n");
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_EQ(loaded.settings.updateServerHost, "a.example, b.example:2121, [::1]");
  EXPECT_EQ(loaded.settings.mirrorRetryDelaySeconds, 0);
  EXPECT_EQ(Settings{}.mirrorRetryDelaySeconds, 30);
}
