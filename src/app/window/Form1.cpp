#include "app/window/Form1.h"

#include "app/AppTexts.h"
#include "app/window/EscapedError.h"
#include "app/window/FormDownloadView.h"
#include "app/window/ProgressWindowView.h"
#include "app/window/WindowTexts.h"
#include "platform/ScopeExit.h"
#include "platform/qt/QtChild.h"
#include "platform/qt/SettingsStore.h"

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

// The combo box offers the zip ("zip文件") and the package; any other text a user types
// names the package, as the two forms are all there is.
Choice choiceOf(const std::string& comboText) {
  return comboText == texts::kZipChoice ? Choice::Zip : Choice::Package;
}

} // namespace

TForm1::TForm1(Dialogs& dialogs, Settings settings, QWidget* parent, StartUp startUp,
               JobOptions jobOptions)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), settings_(std::move(settings)),
      downloadView_(std::make_unique<FormDownloadView>(*this)),
      progressView_(std::make_unique<ProgressWindowView>(*this)) {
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
  createJob(std::move(jobOptions));
  watchOtherJobs();

  if (startUp == StartUp::FetchDescriptor) {
    // An installation a crash interrupted is settled before anything else runs; a journal
    // that cannot be settled is named in the status list, and stops the first download.
    (void)job_->settleInterruptedInstallation();
    fetchingDescriptor_ = true;
    setDownloadEnabled(false);
    QMetaObject::invokeMethod(
        this, [this] { fetchDescriptorInTheEventLoop(); }, Qt::QueuedConnection);
  }
}

// The network waits of the fetch let the window handle its events between short slices
// (the download view's processEventsDuringWait), so it paints, moves and hears Exit while
// the server is silent.
void TForm1::fetchDescriptorInTheEventLoop() {
  if (!fetchingDescriptor_) {
    return; // closed before the loop turned
  }
  runGuarded(dialogs_, [this] {
    const BusyScope busy(*this);
    const ScopeExit ended([this] {
      fetchingDescriptor_ = false;
      setDownloadEnabled(true);
    });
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
  if (std::optional<UpdateInfo> info = job_->fetchDescriptor()) {
    UpdateInfo_ = std::move(*info);
    setCaption(CaptionWithVersions(caption(), UpdateInfo_));
  }
}

void TForm1::createJob(JobOptions options) {
  options.publisherConfirmation = PublisherConfirmation::AskUser;
  options.downgrade = Downgrade::AskUser;
  options.recordTrustedPublishers = [](const std::vector<std::string>& publishers) {
    saveTrustedPublishers(publishers);
  };
  job_ = std::make_unique<UpdateJob>(UpdateJob::Views{*downloadView_, *progressView_, dialogs_},
                                     settings_, std::move(options));
}

bool TForm1::AbortRequested() const noexcept {
  return job_->transferState().AbortRequested;
}

int64_t TForm1::RemoteSize() const noexcept {
  return job_->transferState().RemoteSize;
}

zip::TZipArchiver& TForm1::Archiver() noexcept {
  return job_->archiver();
}

void TForm1::ArchiveOverallProgress(double Progress, zip::TZFProgressPhase ProgressPhase,
                                    bool& Cancel) {
  job_->extractionProgress().ArchiveOverallProgress(Progress, ProgressPhase, Cancel);
}

void TForm1::ArchiveFileProgress(const std::u16string& FileName, double Progress, bool& Cancel) {
  job_->extractionProgress().ArchiveFileProgress(FileName, Progress, Cancel);
}

void TForm1::Button1Click() {
  if (job_->busy()) {
    return;
  }
  const JobResult result = job_->download(choiceOf(chosenFile()), UpdateInfo_);
  if (result.outcome == Outcome::AnotherJobRunning) {
    refreshOtherJob();
  }
}

void TForm1::watchOtherJobs() {
  auto* timer = makeChild<QTimer>(this);
  timer->setInterval(1000);
  connect(timer, &QTimer::timeout, this, [this] { refreshOtherJob(); });
  timer->start();
}

void TForm1::refreshOtherJob() {
  // While this window's own job runs, the lock it holds is not another's; while the
  // descriptor is fetched the button waits for that.
  if (job_->busy() || fetchingDescriptor_) {
    return;
  }
  const bool other = job_->anotherJobRunning();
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
  job_->requestAbort();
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
  // The descriptor fetch and a download are ended at once, like Abort; an installation
  // runs on to its end.
  if (isBusy()) {
    job_->requestAbort();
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
