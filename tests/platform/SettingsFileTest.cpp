#include "platform/SettingsFile.h"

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
  EXPECT_EQ(s.anonymousPassword, Settings{}.anonymousPassword);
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
      {"[General]\nEngineFolder=a,b\n", "EngineFolder must be one text, not a list."},
      {"[General]\nEngineFolder=\n", "EngineFolder is empty"},
      {"[General]\nEngineFolder=\"  \"\n", "EngineFolder is empty"},
      {"[General]\nFtpDataMode=sideways\n", "FtpDataMode must be auto, active or passive"},
      {"[General]\nDataConnectTimeout=x\n", "DataConnectTimeout must be a whole number"},
      {"[General]\njust some words\n", "Line 2 is not a key=value line."},
      {"[General]\nUpdateServerScheme=gopher\n",
       "UpdateServerScheme must be ftp, http or https, not \"gopher\"."},
      {"[General]\nFtpTls=yes\n", "FtpTls must be off, required or opportunistic"},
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

} // namespace
