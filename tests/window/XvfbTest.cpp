#include "app/window/Form1.h"
#include "net/Socket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>

// The real program in a real X server: its window is found by its title, photographed,
// and closed with its Exit key; the faces it asks for must carry Chinese glyphs.
namespace {

using namespace std::chrono_literals;

struct ToolRun {
  int exitCode = -1;
  QString output;
};

ToolRun run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(30'000)) {
    process.kill();
    process.waitForFinished(5'000);
    return {};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
}

bool haveTools(std::initializer_list<const char*> tools) {
  return std::all_of(tools.begin(), tools.end(), [](const char* tool) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
  });
}

// An X server on a display number it picks itself (-displayfd), gone with the object.
class XServer {
public:
  XServer() {
    process_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    for (int wait = 0; wait < 100 && !process_.canReadLine(); ++wait) {
      process_.waitForReadyRead(100);
    }
    const QString number = QString::fromLatin1(process_.readLine()).trimmed();
    if (!number.isEmpty()) {
      display_ = QStringLiteral(":") + number;
    }
  }
  ~XServer() {
    process_.terminate();
    if (!process_.waitForFinished(5'000)) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  [[nodiscard]] const QString& display() const { return display_; }

private:
  QProcess process_;
  QString display_;
};

QProcessEnvironment environmentFor(const QString& display, const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
  environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
  // In a sanitizer build the program's exit code also reports leaks; the platform plugin's
  // D-Bus library keeps a buffer for the whole process, which is not ours to free.
  const QString suppressions = QStringLiteral(VAKDUNE_SOURCE_DIR "/tests/window/lsan.supp");
  const QString lsan = environment.value(QStringLiteral("LSAN_OPTIONS"));
  environment.insert(QStringLiteral("LSAN_OPTIONS"),
                     (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) +
                         QStringLiteral("suppressions=") + suppressions);
  return environment;
}

std::optional<QString> findWindow(const QProcessEnvironment& environment, const QString& title) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const ToolRun found = run(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), title},
                              environment);
    const QString id = found.output.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (found.exitCode == 0 && !id.isEmpty()) {
      return id;
    }
    QThread::msleep(200);
  }
  return std::nullopt;
}

QStringList chineseFontFiles() {
  return run(QStringLiteral("fc-list"), {QStringLiteral(":lang=zh-cn"), QStringLiteral("file")})
      .output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
      .replaceInStrings(QStringLiteral(":"), QString())
      .replaceInStrings(QStringLiteral(" "), QString());
}

QString matchedFile(const QString& pattern) {
  return run(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), pattern})
      .output.trimmed();
}

TEST(RealProgram, FacesTheWindowAsksForCarryChineseGlyphs) {
  if (!haveTools({"fc-match", "fc-list"})) {
    GTEST_SKIP() << "fontconfig tools missing (scripts/setup installs them)";
  }
  const QStringList withChinese = chineseFontFiles();
  ASSERT_FALSE(withChinese.isEmpty()) << "no font with Chinese glyphs installed";
  QStringList families = vakdune::app::TForm1::formFont().families();
  families.prepend(QStringLiteral("宋体"));
  for (const QString& family : families) {
    const QString file = matchedFile(family + QStringLiteral(":lang=zh-cn"));
    EXPECT_TRUE(withChinese.contains(file)) << family.toStdString() << " -> " << file.toStdString();
  }
}

TEST(RealProgram, StartsInXvfbShowsItsWindowAndEndsOnExit) {
  if (!haveTools({"Xvfb", "xdotool", "import"})) {
    GTEST_SKIP() << "Xvfb, xdotool or imagemagick missing (scripts/setup installs them)";
  }
  const XServer server;
  ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QProcessEnvironment environment = environmentFor(server.display(), home.path());

  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(home.path());
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(QStringLiteral(VAKDUNE_PROGRAM), QStringList{});
  ASSERT_TRUE(program.waitForStarted(10'000));

  // No descriptor server answers here, so the caption carries the version labels alone.
  const std::optional<QString> window =
      findWindow(environment, QStringLiteral("^Vakdune病毒库版本：杀毒引擎版本：$"));
  ASSERT_TRUE(window.has_value()) << "no window titled Vakdune; program said: "
                                  << program.readAll().toStdString();

  // The window shows once its first frame is drawn; the artefact is kept for people.
  QThread::msleep(500);
  const QString artifacts = QStringLiteral(VAKDUNE_ARTIFACT_DIR);
  ASSERT_TRUE(QDir().mkpath(artifacts));
  const QString screenshot = artifacts + QStringLiteral("/xvfb-main-window.png");
  QFile::remove(screenshot);
  ASSERT_EQ(run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), screenshot}, environment)
                .exitCode,
            0);
  const QImage image(screenshot);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1024, 768));
  // Without a window manager the window sits at its designed place: its background, not
  // the server's black root, fills that spot.
  EXPECT_NE(image.pixelColor(387 + 200, 152 + 10), QColor(Qt::black));

  const ToolRun exitKey = run(QStringLiteral("xdotool"),
                              {QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window,
                               QStringLiteral("key"), QStringLiteral("alt+x")},
                              environment);
  EXPECT_EQ(exitKey.exitCode, 0) << exitKey.output.toStdString();
  const bool ended = program.waitForFinished(20'000);
  if (!ended) {
    program.kill();
    program.waitForFinished(5'000);
  }
  EXPECT_TRUE(ended) << "Exit did not end the program";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

// A server that takes the connection and never greets. The window must not wait for it:
// it shows at once with its designed caption, and Exit ends the program at once, where
// waiting for the server would take the read limit of 60 s. The bounds below are generous
// (the machine is shared); the measured times go to the test's record.
TEST(RealProgram, ShowsItsWindowBeforeASilentServerAnswersAndExitsAtOnce) {
  if (!haveTools({"Xvfb", "xdotool"})) {
    GTEST_SKIP() << "Xvfb or xdotool missing (scripts/setup installs them)";
  }
  const XServer server;
  ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const vakdune::net::Socket silent = vakdune::net::Socket::listen({"127.0.0.1", 0}, 4);
  ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config/Vakdune")));
  QFile ini(home.path() + QStringLiteral("/.config/Vakdune/Vakdune.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write(
      "[General]\nUpdateServerHost=127.0.0.1:" + QByteArray::number(silent.localAddress().port) +
      "\nConnectTimeout=30\nReadTimeout=60\n");
  ini.close();
  const QProcessEnvironment environment = environmentFor(server.display(), home.path());

  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(home.path());
  program.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  program.start(QStringLiteral(VAKDUNE_PROGRAM), QStringList{});
  ASSERT_TRUE(program.waitForStarted(10'000));
  const std::optional<QString> window = findWindow(environment, QStringLiteral("^Vakdune$"));
  const qint64 visibleAfter = clock.elapsed();
  ASSERT_TRUE(window.has_value()) << "no window titled Vakdune; program said: "
                                  << program.readAll().toStdString();
  ::testing::Test::RecordProperty("visible_after_ms", static_cast<int>(visibleAfter));
  EXPECT_LT(visibleAfter, 20'000);

  // The fetch is waiting for the greeting now; Exit must not wait with it.
  QThread::msleep(500);
  const ToolRun exitKey = run(QStringLiteral("xdotool"),
                              {QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window,
                               QStringLiteral("key"), QStringLiteral("alt+x")},
                              environment);
  EXPECT_EQ(exitKey.exitCode, 0) << exitKey.output.toStdString();
  clock.restart();
  const bool ended = program.waitForFinished(30'000);
  const qint64 endedAfter = clock.elapsed();
  if (!ended) {
    program.kill();
    program.waitForFinished(5'000);
  }
  ASSERT_TRUE(ended) << "Exit did not end the program";
  ::testing::Test::RecordProperty("ended_after_exit_ms", static_cast<int>(endedAfter));
  EXPECT_LT(endedAfter, 10'000);
  EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
  std::cout << "window visible after " << visibleAfter << " ms; ended " << endedAfter
            << " ms after Exit\n";
}

// --help and --version answer without a display and leave the working folder as it was
// (no activity log).
TEST(RealProgram, AnswersHelpAndVersionWithoutOpeningTheWindow) {
  struct Case {
    const char* option;
    const char* startOfOutput;
  };
  for (const Case& c : {Case{"--version", "Vakdune 1.2.0.0\n"}, Case{"--help", "usage: vakdune "}}) {
    SCOPED_TRACE(c.option);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(VAKDUNE_PROGRAM), {QString::fromLatin1(c.option)});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.startOfOutput));
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "the working folder was written";
  }
}

} // namespace
