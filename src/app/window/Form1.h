#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/job/UpdateJob.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/qt/DesignedFrame.h"
#include "zip/ZFTypes.h"

#include <QFont>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vakdune::progress {
class TfrmProgress;
}

namespace vakdune::zip {
class TZipArchiver;
}

namespace vakdune::app {

class FormDownloadView;
class ProgressWindowView;

// The main window. Its handlers translate between the controls and the download and
// installation logic; the methods below are what that logic sees of the window.
class TForm1 final : public QWidget {
  Q_OBJECT

public:
  // The designed frame is 491 x 406 at 387,152.
  static constexpr QPoint kDesignedPosition{387, 152};
  static constexpr QSize kClientSize = clientSizeOf({491, 406});
  static constexpr int kPanelHeight = 153;
  static constexpr int kStatusBarHeight = 19;
  static constexpr int kStatusPanelWidth = 50;

  // Whether the creation handler fetches the update descriptor. Widget tests build the
  // window without touching the network.
  enum class StartUp { FetchDescriptor, WidgetsOnly };

  // Builds the window. With FetchDescriptor the creation handler runs once the event
  // loop turns, after the window has been shown: no network wait holds the window back.
  // "下载(&D)" stays disabled until that fetch has ended; Exit, the close box and Abort
  // end the fetch at once. The job's options are the defaults, with the window's own way of
  // trusting a publisher (the user is asked, a Yes is kept in the settings file) and of
  // older versions of a signed update set (the user is asked); tests
  // give stand-ins for the package checks and folders of their own.
  TForm1(Dialogs& dialogs, Settings settings, QWidget* parent = nullptr,
         StartUp startUp = StartUp::FetchDescriptor, JobOptions jobOptions = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The downloader's transfer state: set by Abort, cleared when a transfer begins.
  [[nodiscard]] bool AbortRequested() const noexcept;
  // Size of the remote file from the latest size query; -1 when the server gave none.
  [[nodiscard]] int64_t RemoteSize() const noexcept;
  // What the descriptor read at start-up names; empty when it could not be read.
  UpdateInfo UpdateInfo_;

  // The update job behind the handlers, and the archive component of its installation.
  [[nodiscard]] UpdateJob& job() noexcept { return *job_; }
  [[nodiscard]] const UpdateJob& job() const noexcept { return *job_; }
  [[nodiscard]] zip::TZipArchiver& Archiver() noexcept;

  // Handlers.
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  // The extraction's progress, shown on the progress window.
  void ArchiveOverallProgress(double Progress, zip::TZFProgressPhase ProgressPhase, bool& Cancel);
  void ArchiveFileProgress(const std::u16string& FileName, double Progress, bool& Cancel);

  // Marks the time a transfer or an installation runs inside a handler. A close asked
  // for meanwhile (Exit, the close box) ends a transfer at once, as Abort does, lets an
  // installation run on, and closes the window from the event loop once the last scope
  // has ended.
  class BusyScope {
  public:
    explicit BusyScope(TForm1& form);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    TForm1& form_;
  };
  [[nodiscard]] bool isBusy() const noexcept { return busyDepth_ > 0; }
  // True from the creation of a window that fetches the descriptor until the fetch ends.
  [[nodiscard]] bool isFetchingDescriptor() const noexcept { return fetchingDescriptor_; }
  [[nodiscard]] bool isClosePending() const noexcept { return closePending_; }

  // The window as the download and installation logic drives it. Texts are UTF-8.
  void appendStatusLine(std::string_view text);
  void setStatusText(std::string_view text);
  [[nodiscard]] std::string statusText() const;
  void setProgressText(std::string_view text);
  [[nodiscard]] std::string progressText() const;
  void setCaption(std::string_view caption);
  [[nodiscard]] std::string caption() const;
  void setDownloadEnabled(bool enabled);
  [[nodiscard]] std::string chosenFile() const;

  // The bar counts bytes; totals beyond the int range of the control are scaled for
  // display only, and the position is kept within 0..maximum as a progress bar does.
  void setProgressMaximum(int64_t maximum);
  void setProgressPosition(int64_t position);
  [[nodiscard]] int64_t progressMaximum() const noexcept { return progressMaximum_; }
  [[nodiscard]] int64_t progressPosition() const noexcept { return progressPosition_; }
  // A moving bar for work of unknown length; leaving it restores maximum and position.
  void setProgressBusy(bool busy);

  static void processPendingEvents();

  // Refuses "下载(&D)", with a note in the status panel, while another process runs an
  // update job; a timer calls it every second while the window is idle.
  void refreshOtherJob();

  // "宋体" 12 pixels high, with faces that carry the same glyphs where it is missing.
  [[nodiscard]] static QFont formFont();

  [[nodiscard]] Dialogs& dialogs() noexcept { return dialogs_; }
  [[nodiscard]] const Dialogs& dialogs() const noexcept { return dialogs_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }
  void attachProgressWindow(progress::TfrmProgress& window) { frmProgress_ = &window; }
  [[nodiscard]] progress::TfrmProgress* progressWindow() noexcept { return frmProgress_; }
  [[nodiscard]] const progress::TfrmProgress* progressWindow() const noexcept {
    return frmProgress_;
  }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void createStatusList();
  QFrame* createPanel();
  QFrame* createStatusBar();
  void arrangeLayout(QFrame* panel, QFrame* statusBar);
  void endBusy();
  void showProgressOnBar();
  void createJob(JobOptions options);
  void watchOtherJobs();
  void fetchDescriptorInTheEventLoop();

  Dialogs& dialogs_;
  Settings settings_;
  progress::TfrmProgress* frmProgress_ = nullptr;

  // What the update job sees of this window.
  std::unique_ptr<FormDownloadView> downloadView_;
  std::unique_ptr<ProgressWindowView> progressView_;

  // The controls the logic drives once the window stands; the others (Panel1, Label1,
  // Button2, Button3, mmo1, Stbar) are reached through their parents only.
  QComboBox* ComboBox1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QProgressBar* ProgressBar1_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QListWidget* ListBox1_ = nullptr;
  QLabel* statusPanel_ = nullptr;

  int64_t progressMaximum_ = 100;
  int64_t progressPosition_ = 0;
  bool progressBusy_ = false;
  int busyDepth_ = 0;
  bool closePending_ = false;
  bool otherJobShown_ = false;
  bool fetchingDescriptor_ = false;

  // Declared last, so the job goes before the window parts it reports to.
  std::unique_ptr<UpdateJob> job_;
};

} // namespace vakdune::app
