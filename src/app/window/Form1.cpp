#include "app/window/Form1.h"

#include "app/Downloader.h"
#include "app/ExtractionProgress.h"
#include "app/StagedInstallation.h"
#include "app/UpdateInstaller.h"
#include "app/window/EscapedError.h"
#include "app/window/FormDownloadView.h"
#include "app/window/ProgressWindowView.h"
#include "app/window/WindowTexts.h"
#include "net/WaitCancellation.h"
#include "platform/JobLock.h"
#include "platform/ProgramStart.h"
#include "platform/ScopeExit.h"
#include "platform/qt/QtChild.h"
#include "platform/qt/SettingsStore.h"
#include "platform/signature/Authenticode.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace vakdune::app {

namespace {

QPushButton* makeButton(std::string_view caption, const char* name, const QRect& place,
                        QWidget* parent) {
  auto* button = makeControl<QPushButton>(name, place, toQt(caption), parent);
  button->setAutoDefault(false);
  return button;
}

} // namespace

TForm1::TForm1(Dialogs& dialogs, Settings settings, QWidget* parent, StartUp startUp)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), settings_(std::move(settings)),
      downloadView_(std::make_unique<FormDownloadView>(*this)),
      downloader_(std::make_unique<Downloader>(*downloadView_, dialogs_, settings_)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(toQt(kApplicationTitle));
  setFont(formFont());
  move(kDesignedPosition);
  resize(kClientSize);
  createStatusList();
  QFrame* panel = createPanel();
  QFrame* statusBar = createStatusBar();
  arrangeLayout(panel, statusBar);
  ListBox1_->setFocus();
  createInstaller();
  watchOtherJobs();

  if (startUp == StartUp::FetchDescriptor) {
    // An installation a crash interrupted is settled before anything else runs.
    settleInterruptedInstallationUnderTheJobLock();
    fetchingDescriptor_ = true;
    setDownloadEnabled(false);
    QMetaObject::invokeMethod(
        this, [this] { fetchDescriptorInTheEventLoop(); }, Qt::QueuedConnection);
  }
}

// The network waits of the fetch let the window handle its events between short slices,
// so it paints, moves and hears Exit while the server is silent.
void TForm1::fetchDescriptorInTheEventLoop() {
  if (!fetchingDescriptor_) {
    return; // closed before the loop turned
  }
  fetchWaits_ = std::make_unique<net::WaitCancellation>();
  fetchWaits_->whileWaiting = [] { processPendingEvents(); };
  runGuarded(dialogs_, [this] {
    const BusyScope busy(*this);
    const ScopeExit ended([this] {
      fetchingDescriptor_ = false;
      setDownloadEnabled(true);
    });
    const net::CancellableWaits waits(*fetchWaits_);
    FormCreate();
  });
}

TForm1::~TForm1() = default;

QFont TForm1::formFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
  font.setPixelSize(12);
  return font;
}

// The status list and the activity log's line store, which is never shown and like a
// fresh memo holds one empty line.
void TForm1::createStatusList() {
  ListBox1_ = makeChild<QListWidget>(this);
  ListBox1_->setObjectName(QStringLiteral("ListBox1"));
  ListBox1_->setUniformItemSizes(true);

  auto* mmo1 = makeControl<QPlainTextEdit>("mmo1", {0, 208, 481, 161}, this);
  mmo1->setPlainText(QString());
  mmo1->setVisible(false);
}

QFrame* TForm1::createPanel() {
  auto* panel = makeChild<QFrame>(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::NoFrame);
  panel->setFixedHeight(kPanelHeight);

  auto* label1 = makeChild<QLabel>(toQt(kChooseFilePrompt), panel);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->move(16, 16);
  label1->adjustSize();

  ComboBox1_ = makeControl<QComboBox>("ComboBox1", {16, 32, 465, 20}, panel);
  ComboBox1_->setEditable(true);
  ComboBox1_->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1_->addItems({toQt(kZipChoice), toQt(kPackageChoice)});
  ComboBox1_->setCurrentIndex(0);

  Label2_ = makeChild<QLabel>(toQt(kProgressDesignText), panel);
  Label2_->setObjectName(QStringLiteral("Label2"));
  Label2_->setTextFormat(Qt::PlainText);
  Label2_->move(16, 64);
  Label2_->adjustSize();

  ProgressBar1_ = makeControl<QProgressBar>("ProgressBar1", {16, 80, 465, 16}, panel);
  ProgressBar1_->setTextVisible(false);
  showProgressOnBar();

  Button1_ = makeButton(kDownloadCaption, "Button1", {48, 112, 75, 25}, panel);
  QPushButton* button2 = makeButton(kAbortCaption, "Button2", {152, 112, 75, 25}, panel);
  QPushButton* button3 = makeButton(kExitCaption, "Button3", {256, 112, 75, 25}, panel);
  connect(Button1_, &QPushButton::clicked, this, [this] {
    runGuarded(dialogs_, [this] {
      const BusyScope busy(*this);
      Button1Click();
    });
  });
  connect(button2, &QPushButton::clicked, this,
          [this] { runGuarded(dialogs_, [this] { Button2Click(); }); });
  connect(button3, &QPushButton::clicked, this,
          [this] { runGuarded(dialogs_, [this] { Button3Click(); }); });

  // The keyboard focus goes from the status list to the three buttons and the combo box.
  QWidget::setTabOrder(ListBox1_, Button1_);
  QWidget::setTabOrder(Button1_, button2);
  QWidget::setTabOrder(button2, button3);
  QWidget::setTabOrder(button3, ComboBox1_);
  return panel;
}

// A status bar of one sunken panel and a size grip, kept to the designed height: the
// toolkit's own status bar adds margins that do not fit 19 pixels.
QFrame* TForm1::createStatusBar() {
  auto* statusBar = makeChild<QFrame>(this);
  statusBar->setObjectName(QStringLiteral("Stbar"));
  statusBar->setFixedHeight(kStatusBarHeight);
  statusBar->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  auto* row = makeChild<QHBoxLayout>(statusBar);
  row->setContentsMargins(0, 2, 0, 0);
  row->setSpacing(2);
  // The only panel is also the last one, so like a status bar's last part it runs on to
  // the right edge and long rate texts stay readable.
  statusPanel_ = makeChild<QLabel>(statusBar);
  statusPanel_->setObjectName(QStringLiteral("StbarPanel0"));
  statusPanel_->setTextFormat(Qt::PlainText);
  statusPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusPanel_->setMinimumWidth(kStatusPanelWidth);
  statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(statusPanel_, 1);
  row->addWidget(makeChild<QSizeGrip>(statusBar), 0, Qt::AlignBottom | Qt::AlignRight);
  return statusBar;
}

void TForm1::arrangeLayout(QFrame* panel, QFrame* statusBar) {
  auto* layout = makeChild<QVBoxLayout>(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel);
  layout->addWidget(ListBox1_, 1);
  layout->addWidget(statusBar);
}

void TForm1::FormCreate() {
  if (std::optional<UpdateInfo> info = downloader_->FetchUpdateDescriptor()) {
    UpdateInfo_ = std::move(*info);
    setCaption(CaptionWithVersions(caption(), UpdateInfo_));
  }
}

void TForm1::createInstaller() {
  PackageLauncher launcher;
  launcher.verify = [](const std::string& path, const std::vector<std::string>& publishers) {
    TrustPolicy policy;
    policy.trustedPublishers = publishers;
    const SignatureVerdict verdict = verifyCodeSignature(path, policy);
    return PackageVerdict{verdict.trusted, verdict.publisher, verdict.reason};
  };
  launcher.start = [](const std::string& path) { startProgram(path); };
  launcher.recordPublishers = [](const std::vector<std::string>& publishers) {
    saveTrustedPublishers(publishers);
  };
  launcher.trustedPublishers = settings_.trustedPublishers;
  installer_ = std::make_unique<UpdateInstaller>(*downloadView_, dialogs_, settings_.engineFolder,
                                                 std::move(launcher));
  progressView_ = std::make_unique<ProgressWindowView>(*this);
  extractionProgress_ = std::make_unique<ExtractionProgress>(*progressView_);
  installer_->ArchiveOverallProgress = [this](zip::TZFBaseArchiver&, double progress,
                                              zip::TZFProcessOperation, zip::TZFProgressPhase phase,
                                              bool& cancel) {
    ArchiveOverallProgress(progress, phase, cancel);
  };
  installer_->ArchiveFileProgress = [this](zip::TZFBaseArchiver&, const std::u16string& name,
                                           double progress, zip::TZFProcessOperation,
                                           zip::TZFProgressPhase, bool& cancel) {
    ArchiveFileProgress(name, progress, cancel);
  };
  downloader_->setInstaller(installer_.get());
}

bool TForm1::AbortRequested() const noexcept {
  return downloader_->State.AbortRequested;
}

int64_t TForm1::RemoteSize() const noexcept {
  return downloader_->State.RemoteSize;
}

zip::TZipArchiver& TForm1::Archiver() noexcept {
  return installer_->Archiver;
}

const zip::TZipArchiver& TForm1::Archiver() const noexcept {
  return installer_->Archiver;
}

void TForm1::ArchiveOverallProgress(double Progress, zip::TZFProgressPhase ProgressPhase,
                                    bool& Cancel) {
  extractionProgress_->ArchiveOverallProgress(Progress, ProgressPhase, Cancel);
}

void TForm1::ArchiveFileProgress(const std::u16string& FileName, double Progress, bool& Cancel) {
  extractionProgress_->ArchiveFileProgress(FileName, Progress, Cancel);
}

void TForm1::Button1Click() {
  // The lock is held for the download and its installation.
  std::unique_ptr<JobLock> lock;
  if (!takeJobLock(lock)) {
    refreshOtherJob();
    return;
  }
  // What another job left unfinished while this window stood open is settled before an
  // installation of this window's own writes its journal over it.
  settleInterruptedInstallation();
  downloader_->Button1Click(chosenFile(), UpdateInfo_);
}

bool TForm1::takeJobLock(std::unique_ptr<JobLock>& lock) const {
  try {
    lock = std::make_unique<JobLock>(jobLockPath_);
  } catch (const std::exception&) {
    // A lock file that cannot be opened does not stop the user: the window then runs as
    // it did before there was one.
    return true;
  }
  return lock->acquire(JobLock::Wait::No);
}

void TForm1::settleInterruptedInstallation() {
  if (const auto line =
          app::settleInterruptedInstallation(settings_.engineFolder, defaultInstalledStatePath())) {
    appendStatusLine(*line);
  }
}

// The journal of a job that another process is running is no interrupted one: rolled back
// under that job's feet, the engine folder would end up with a mix of two sets. That job
// settles what it leaves; a window started meanwhile settles at its first download.
void TForm1::settleInterruptedInstallationUnderTheJobLock() {
  std::unique_ptr<JobLock> lock;
  if (takeJobLock(lock)) {
    settleInterruptedInstallation();
  }
}

void TForm1::watchOtherJobs() {
  jobLockPath_ = defaultJobLockPath();
  auto* timer = makeChild<QTimer>(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this] { refreshOtherJob(); });
  timer->start();
}

void TForm1::refreshOtherJob() {
  // While this window's own job runs, the lock it holds is not another's; while the
  // descriptor is fetched the button waits for that.
  if (downloader_->busy() || fetchingDescriptor_) {
    return;
  }
  const bool other = JobLock::heldElsewhere(jobLockPath_);
  if (other) {
    setDownloadEnabled(false);
    setStatusText(texts::kAnotherUpdateRunning);
  } else if (otherJobShown_) {
    setDownloadEnabled(true);
    if (statusText() == texts::kAnotherUpdateRunning) {
      setStatusText({});
    }
  }
  otherJobShown_ = other;
}

void TForm1::Button2Click() {
  downloader_->Button2Click();
}

void TForm1::Button3Click() {
  close();
}

TForm1::BusyScope::BusyScope(TForm1& form) : form_(form) {
  ++form_.busyDepth_;
}

TForm1::BusyScope::~BusyScope() {
  form_.endBusy();
}

void TForm1::endBusy() {
  --busyDepth_;
  if (busyDepth_ > 0 || !closePending_) {
    return;
  }
  closePending_ = false;
  // Queued, so the close happens once the handler that ran the work has returned.
  QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The descriptor fetch is ended at once; a download runs on to its end.
  if (fetchingDescriptor_ && fetchWaits_) {
    fetchWaits_->cancel();
  }
  if (isBusy()) {
    closePending_ = true;
    event->ignore();
    return;
  }
  fetchingDescriptor_ = false;
  event->accept();
}

void TForm1::appendStatusLine(std::string_view text) {
  ListBox1_->addItem(toQt(text));
  ListBox1_->setCurrentRow(ListBox1_->count() - 1);
}

void TForm1::setStatusText(std::string_view text) {
  statusPanel_->setText(toQt(text));
}

std::string TForm1::statusText() const {
  return statusPanel_->text().toStdString();
}

void TForm1::setProgressText(std::string_view text) {
  Label2_->setText(toQt(text));
  Label2_->adjustSize();
}

std::string TForm1::progressText() const {
  return Label2_->text().toStdString();
}

void TForm1::setCaption(std::string_view caption) {
  setWindowTitle(toQt(caption));
}

std::string TForm1::caption() const {
  return windowTitle().toStdString();
}

void TForm1::setDownloadEnabled(bool enabled) {
  Button1_->setEnabled(enabled);
}

std::string TForm1::chosenFile() const {
  return ComboBox1_->currentText().toStdString();
}

void TForm1::setProgressMaximum(int64_t maximum) {
  progressMaximum_ = std::max<int64_t>(maximum, 0);
  progressPosition_ = std::min(progressPosition_, progressMaximum_);
  showProgressOnBar();
}

void TForm1::setProgressPosition(int64_t position) {
  progressPosition_ = std::clamp<int64_t>(position, 0, progressMaximum_);
  showProgressOnBar();
}

void TForm1::setProgressBusy(bool busy) {
  progressBusy_ = busy;
  showProgressOnBar();
}

// The control counts in int; larger totals are shown at a coarser step. A range of 0..0
// would make the control run its busy animation, so an empty total shows an empty bar.
void TForm1::showProgressOnBar() {
  if (progressBusy_) {
    ProgressBar1_->setRange(0, 0);
    return;
  }
  if (progressMaximum_ == 0) {
    ProgressBar1_->setRange(0, 1);
    ProgressBar1_->setValue(0);
    return;
  }
  int shift = 0;
  while ((progressMaximum_ >> shift) > INT_MAX) {
    ++shift;
  }
  ProgressBar1_->setRange(0, static_cast<int>(progressMaximum_ >> shift));
  ProgressBar1_->setValue(static_cast<int>(progressPosition_ >> shift));
}

void TForm1::processPendingEvents() {
  QCoreApplication::processEvents();
}

} // namespace vakdune::app
