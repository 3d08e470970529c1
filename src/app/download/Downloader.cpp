#include "app/download/Downloader.h"

#include "app/descriptor/DescriptorAuthentication.h"
#include "app/descriptor/SignedSection.h"
#include "app/download/CappedTarget.h"
#include "app/download/DownloadTarget.h"
#include "net/HttpContentRange.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/ProxyPasswordFile.h"
#include "net/WaitCancellation.h"
#include "net/tls/OpenSslSecurity.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/ScopeExit.h"
#include "platform/ServerList.h"
#include "platform/WholeNumber.h"
#include "platform/signature/DetachedSignature.h"
#include "platform/signature/Digest.h"

#include <algorithm>
#include <limits>

namespace vakdune::app {

namespace {

constexpr int kMillisecondsPerSecond = 1000;
// A missing length makes the range reach as far as the range fields can say.
constexpr uint64_t kOpenRangeEnd = std::numeric_limits<uint32_t>::max();

int milliseconds(int seconds) {
  return seconds > std::numeric_limits<int>::max() / kMillisecondsPerSecond
             ? std::numeric_limits<int>::max()
             : seconds * kMillisecondsPerSecond;
}

net::LowSpeedLimit lowSpeedOf(const Settings& settings) {
  return {settings.lowSpeedLimit, net::TimeLimit(milliseconds(settings.lowSpeedTimeSeconds))};
}

// Where the file an answer brings ends by what the answer says: a partial answer's range
// end, a whole answer's length; nothing when it says neither.
std::optional<uint64_t> announcedEnd(const net::THttpResponse& answer) {
  if (answer.ResponseCode == 206) {
    const std::optional<net::ContentRange> range =
        net::contentRangeOf(answer.header("Content-Range"));
    return range ? std::optional<uint64_t>(range->last + 1) : std::nullopt;
  }
  return answer.ContentLength >= 0 ? std::optional<uint64_t>(answer.ContentLength) : std::nullopt;
}

// A port is a whole decimal number of the port range, nothing else.
std::optional<int> portNumber(const std::string& text) {
  const std::optional<int> port = wholeNumber<int>(text);
  return port && *port >= 1 && *port <= 65535 ? port : std::nullopt;
}

// A socket error's text holds its number and its words on two lines; a status line and
// an error line hold one.
std::string oneLine(std::string text) {
  std::erase(text, '\r');
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

} // namespace

Downloader::Downloader(DownloadView& view, Dialogs& dialogs, Settings settings, std::string logPath,
                       TransferProgress::Clock clock)
    : view_(view), dialogs_(dialogs), settings_(std::move(settings)), log_(std::move(logPath)),
      progress_(
          view, State, [this] { abortTransfer(); }, std::move(clock)) {
  for (net::NetComponent* component : {static_cast<net::NetComponent*>(&FtpClient1),
                                       static_cast<net::NetComponent*>(&HttpClient1)}) {
    bindEvents(*component);
  }
  FtpClient1.ConnectTimeout = milliseconds(settings_.connectTimeoutSeconds);
  FtpClient1.ReadTimeout = milliseconds(settings_.readTimeoutSeconds);
  FtpClient1.Passive = settings_.ftpDataMode == FtpDataMode::Passive;
  FtpClient1.FallBackToPassive = settings_.ftpDataMode == FtpDataMode::Auto;
  FtpClient1.DataConnectTimeout = milliseconds(settings_.dataConnectTimeoutSeconds);
  FtpClient1.LowSpeed = lowSpeedOf(settings_);
  HttpClient1.ConnectTimeout = milliseconds(settings_.connectTimeoutSeconds);
  HttpClient1.ReadTimeout = milliseconds(settings_.readTimeoutSeconds);
  HttpClient1.LowSpeed = lowSpeedOf(settings_);
  const auto security = std::make_shared<net::tls::OpenSslSecurity>(settings_.tlsCaFile);
  HttpClient1.Security = security;
  FtpClient1.Security = security;
  FtpClient1.Tls = settings_.ftpTls;
  waits_.whileWaiting = [this] { view_.processEventsDuringWait(); };
  // Of several mirrors, the first; the update job chooses the others. One server is
  // used exactly as written.
  const std::optional<std::vector<std::string>> servers =
      parseServerList(settings_.updateServerHost);
  serverHost_ = servers && servers->size() > 1 ? servers->front() : settings_.updateServerHost;
}

void Downloader::requestAbort() {
  progress_.RequestAbort();
  waits_.cancel();
}

void Downloader::bindEvents(net::NetComponent& component) {
  component.OnStatus = [this](net::NetComponent&, net::TNetStatus, const std::string& text) {
    status(text);
  };
  component.OnWorkBegin = [this](net::NetComponent&, net::TWorkMode, int64_t total) {
    progress_.WorkBegin(total);
  };
  component.OnWork = [this](net::NetComponent&, net::TWorkMode, int64_t count) {
    progress_.Work(count);
  };
  component.OnWorkEnd = [this](net::NetComponent&, net::TWorkMode) { progress_.WorkEnd(); };
}

void Downloader::status(const std::string& text) {
  lastStatus_ = text;
  progress_.Status(text);
}

std::string Downloader::failureReason() const {
  return oneLine(connectionError_.empty() ? lastStatus_ : connectionError_);
}

// Either component may be the one running; the idle one takes the call harmlessly.
void Downloader::abortTransfer() {
  HttpClient1.Disconnect();
  FtpClient1.Abort();
}

std::string Downloader::askPassword() {
  InputRequest request;
  request.caption = texts::kPasswordCaption;
  request.prompt = texts::kPasswordPrompt;
  request.masked = true;
  request.maxLength = texts::kPasswordMaxLength;
  return dialogs_.input(request).value_or(std::string());
}

std::optional<net::ProxyServer> Downloader::proxyFor(const net::Url& url) const {
  const net::ProxySettings proxySettings{settings_.proxyServer, settings_.noProxy,
                                         settings_.proxyUser};
  std::optional<net::ProxyServer> proxy =
      net::proxyFor(url, proxySettings, net::processEnvironment);
  if (proxy && !settings_.proxyPasswordFile.empty()) {
    proxy->password = net::readProxyPasswordFile(settings_.proxyPasswordFile);
  }
  return proxy;
}

bool Downloader::download(const std::string& address, const std::string& localName, bool resume) {
  // An abort asked for before this transfer began was meant for another.
  waits_.reset();
  State.AbortRequested = false;
  lastError_ = nullptr;
  const net::CancellableWaits waits(waits_);
  limitExceeded_ = false;
  bool completed = false;
  // A failure before the first byte would leave an empty file that the next download
  // offers to resume; a part that was there before is the user's and stays as it is.
  const ScopeExit noEmptyLeftover([&, existed = fs::fileExists(localName)] {
    if (!completed && !existed) {
      removeIfEmpty(localName);
    }
  });
  try {
    switch (ClassifyAddress(address)) {
    case akHttp: completed = HttpDownload(address, localName, resume); return completed;
    case akFtp:
      // A proxy takes an ftp address as an HTTP request; the login then travels in the
      // clear to the proxy and on from it, which FTP over TLS is chosen to prevent.
      // An address written without its scheme ("ftp.example.com/x") is one all the same.
      if (const std::string ftpAddress =
              address.find("://") == std::string::npos ? "ftp://" + address : address;
          proxyFor(net::splitUrl(ftpAddress))) {
        if (settings_.ftpTls != FtpTls::Off) {
          throw net::EProxyError(net::texts::kProxyForFtpOverTls);
        }
        completed = HttpDownload(ftpAddress, localName, resume);
        return completed;
      }
      completed = FtpDownload(address, localName, resume);
      return completed;
    case akUnknown: break;
    }
  } catch (const ESizeLimitExceeded& error) {
    limitExceeded_ = true;
    closeFtpControl();
    status(error.message());
    return false;
  } catch (const net::EWaitCancelled&) {
    // An abort that ended a wait ends the transfer as one acted on at a block does.
    State.AbortRequested = true;
    closeFtpControl();
    return false;
  } catch (...) {
    lastError_ = std::current_exception();
    throw;
  }
  dialogs_.showMessage(texts::kUnknownAddress);
  return false;
}

void Downloader::closeFtpControl() {
  if (FtpClient1.Connected()) {
    FtpClient1.Disconnect();
  }
}

void Downloader::removeIfEmpty(const std::string& localName) noexcept {
  try {
    if (fs::fileSize(localName) == uint64_t{0}) {
      fs::deleteFile(localName);
      RemoveResumeRecord(localName);
    }
  } catch (const std::exception&) {
    // An empty file that cannot be removed only costs the next download a question.
  }
}

bool Downloader::connectFtp(const FtpAddress& split) {
  connectionError_.clear();
  try {
    if (FtpClient1.Connected()) {
      FtpClient1.Disconnect();
    }
    const std::optional<int> port = portNumber(split.port);
    if (!port) {
      return false;
    }
    FtpClient1.Username = split.user;
    FtpClient1.Password = split.password;
    FtpClient1.Host = split.host;
    FtpClient1.Port = *port;
    log_.AppendLog(ConnectionEntryText(split.user, *port, split.directory));
    FtpClient1.Connect();
    return true;
  } catch (const net::EWaitCancelled& error) {
    // The window is closing: there is no one left to tell.
    connectionError_ = error.what();
    return false;
  } catch (const std::exception& error) {
    // An unreachable server, a refused login or a failed TLS handshake ends the download
    // without a box; the status list shows how far the connection got, and this line why
    // it went no further.
    connectionError_ = oneLine(error.what());
    lastError_ = std::current_exception();
    status(connectionError_);
    return false;
  }
}

bool Downloader::FtpDownload(const std::string& address, const std::string& localName,
                             bool resume) {
  FileStream file = OpenDownloadTarget(localName);
  CappedTarget target = capped(file);
  const FtpAddress split =
      SplitFtpAddress(address, settings_.anonymousPassword, [this] { return askPassword(); });
  if (!connectFtp(split)) {
    return false;
  }
  FtpClient1.ChangeDir(split.directory);
  State.RemoteSize = FtpClient1.Size(split.fileName);
  if (sizeLimit_ && State.RemoteSize > 0 && static_cast<uint64_t>(State.RemoteSize) > *sizeLimit_) {
    limitExceeded_ = true;
    return false;
  }
  target.setLimit(transferLimit(State.RemoteSize >= 0 ? std::optional<uint64_t>(State.RemoteSize)
                                                      : std::nullopt));
  ResumeRecord marks;
  marks.address = address;
  marks.remoteSize = State.RemoteSize;
  marks.modified = FtpClient1.Modified(split.fileName).value_or("");
  // An empty part is no part: the file is fetched from byte 0 without a restart marker.
  resume = resume && target.size() > 0;
  if (resume && !partMayContinue(localName, target.size(), marks)) {
    target.setSize(0);
    resume = false;
  }
  if (resume) {
    target.seek(target.size());
  }
  recordMarks(localName, marks);
  // Without SIZE the reply that began the transfer may name the size; the data that
  // follows it is held to that.
  const net::WorkBeginEvent begin = FtpClient1.OnWorkBegin;
  const ScopeExit restoreBegin([this, begin] { FtpClient1.OnWorkBegin = begin; });
  FtpClient1.OnWorkBegin = [&](net::NetComponent& sender, net::TWorkMode mode, int64_t total) {
    if (State.RemoteSize < 0 && FtpClient1.AnnouncedSize() >= 0) {
      target.setLimit(transferLimit(static_cast<uint64_t>(FtpClient1.AnnouncedSize())));
    }
    begin(sender, mode, total);
  };
  progress_.BeginRequest();
  if (resume) {
    progress_.ContinueFrom(static_cast<int64_t>(target.size()));
  }
  // A transfer the server ended as aborted holds only a part, whatever its length.
  const bool confirmed = FtpClient1.Get(split.fileName, target, resume);
  if (State.AbortRequested || !confirmed) {
    return false;
  }
  // The time the file had when the transfer began must still be its time at the end.
  if (!marks.modified.empty() && FtpClient1.Modified(split.fileName) != marks.modified) {
    status(std::string(texts::kRemoteChangedDuringTransfer));
    return false;
  }
  // A server without SIZE may still have named the size as it began to send the file.
  const int64_t expected = State.RemoteSize >= 0 ? State.RemoteSize : FtpClient1.AnnouncedSize();
  return finishTransfer(localName, target.size(), expected);
}

bool Downloader::partVouchedFor(const std::optional<ResumeRecord>& recorded,
                                const std::string& address) {
  switch (DoubtAbout(recorded, address)) {
  case RecordDoubt::None: return true;
  case RecordDoubt::Missing: status(std::string(texts::kPartWithoutRecord)); break;
  case RecordDoubt::OtherAddress: status(std::string(texts::kPartFromOtherAddress)); break;
  case RecordDoubt::NoValidator: status(std::string(texts::kPartWithoutValidator)); break;
  case RecordDoubt::ChangedTooRecently: status(std::string(texts::kPartTimeTooRecent)); break;
  }
  return false;
}

bool Downloader::partMayContinue(const std::string& localName, uint64_t onDisk,
                                 const ResumeRecord& now) {
  const std::optional<ResumeRecord> recorded = LoadResumeRecord(localName);
  if (!partVouchedFor(recorded, now.address)) {
    return false;
  }
  const bool longer = now.remoteSize >= 0 && onDisk > static_cast<uint64_t>(now.remoteSize);
  const bool changed = recorded->remoteSize != now.remoteSize || recorded->modified != now.modified;
  if (!longer && !changed) {
    return true;
  }
  status(std::string(texts::kRemoteChanged));
  return false;
}

void Downloader::recordMarks(const std::string& localName, ResumeRecord marks) {
  marks.recorded = RecordTimeText(std::chrono::system_clock::now());
  try {
    SaveResumeRecord(localName, marks);
  } catch (const std::exception&) {
    status(std::string(texts::kResumeRecordNotWritten));
  }
}

bool Downloader::finishTransfer(const std::string& localName, uint64_t onDisk, int64_t expected) {
  if (expected < 0) {
    // Nothing tells a cut transfer from a whole one; the installation's own checks (the
    // archive's, the package's signature) are what remains.
    status(std::string(texts::kNoSizeAnnounced));
  } else if (!checkLength(onDisk, expected)) {
    return false;
  }
  RemoveResumeRecord(localName);
  progress_.Finished(static_cast<int64_t>(onDisk));
  return true;
}

bool Downloader::HttpDownload(const std::string& address, const std::string& localName,
                              bool resume) {
  const net::Url url = net::splitUrl(address);
  HttpClient1.Proxy = proxyFor(url);
  FileStream file = OpenDownloadTarget(localName);
  CappedTarget target = capped(file);
  HttpResumePoint from =
      resume ? httpResumePoint(url, address, localName, target.size()) : HttpResumePoint{};
  if (!fetchHttp(url, address, localName, target, from)) {
    // The range came from another version of the file than the part did.
    status(std::string(texts::kRemoteChanged));
    from = HttpResumePoint{};
    (void)fetchHttp(url, address, localName, target, from);
  }
  if (State.AbortRequested) {
    return false;
  }
  int64_t expected = from.expected;
  const int64_t answered = HttpClient1.Response.fileLength();
  if (expected >= 0 && answered >= 0 && answered != expected) {
    status(std::string(texts::kRemoteChangedDuringTransfer));
    return false;
  }
  if (expected < 0) {
    expected = answered;
  }
  if (expected < 0 && HttpClient1.Response.ResponseCode == 206 &&
      HttpClient1.Response.ContentLength >= 0) {
    // A range of a file whose length the server does not state ends where the range does.
    expected = HttpClient1.Response.ContentLength + static_cast<int64_t>(from.onDisk - 1);
  }
  return finishTransfer(localName, target.size(), expected);
}

Downloader::HttpResumePoint Downloader::httpResumePoint(const net::Url& url,
                                                        const std::string& address,
                                                        const std::string& localName,
                                                        uint64_t onDisk) {
  // Resuming an empty file is fetching it whole.
  if (onDisk == 0) {
    return {};
  }
  HttpResumePoint from{onDisk, -1, LoadResumeRecord(localName)};
  if (!partVouchedFor(from.recorded, address)) {
    return {};
  }
  // The size request asks for the whole file, so that its length is the file's and the
  // range reaches the file's end.
  HttpClient1.Head(url);
  from.expected = HttpClient1.Response.ContentLength;
  if (from.expected >= 0 && onDisk > static_cast<uint64_t>(from.expected)) {
    status(std::string(texts::kRemoteChanged));
    from.onDisk = 0; // fetched whole, from byte 0, and cut at its end
  }
  return from;
}

bool Downloader::fetchHttp(const net::Url& url, const std::string& address,
                           const std::string& localName, CappedTarget& target,
                           const HttpResumePoint& from) {
  net::THttpRequest& request = HttpClient1.Request;
  request.ContentRangeStart = 0;
  request.ContentRangeEnd = 0;
  request.IfRange.clear();
  target.seek(0);
  target.setLimit(transferLimit(from.expected >= 0
                                    ? std::optional<uint64_t>(static_cast<uint64_t>(from.expected))
                                    : std::nullopt));
  if (from.onDisk > 0) {
    request.ContentRangeStart = from.onDisk - 1;
    request.ContentRangeEnd =
        from.expected >= 0 ? static_cast<uint64_t>(from.expected) : kOpenRangeEnd;
    request.IfRange = IfRangeValue(*from.recorded);
    // The last byte on disk is fetched again and written over itself.
    target.seek(from.onDisk - 1);
  }
  // Thrown from the body's start, before any byte is written; the connection is dropped.
  struct PartOfAnotherVersion {};
  HttpClient1.OnBodyStart = [&](const net::THttpResponse& answer) {
    ResumeRecord marks;
    marks.address = address;
    marks.remoteSize = answer.fileLength();
    marks.etag = answer.header("ETag");
    marks.lastModified = answer.header("Last-Modified");
    marks.date = answer.header("Date");
    const bool partial = answer.ResponseCode == 206 && from.onDisk > 0;
    // A server that ignores If-Range sends the range of whatever file it has now; its own
    // validators tell.
    if (partial && !AnswerContinuesRecord(*from.recorded, marks)) {
      throw PartOfAnotherVersion{};
    }
    // A range of a file of another length than the part's recorded one, or than the one
    // the size request has just stated, would join two versions of the file.
    const bool otherThanRecorded = from.recorded && from.recorded->remoteSize >= 0 &&
                                   marks.remoteSize != from.recorded->remoteSize;
    const bool otherThanStated =
        from.expected >= 0 && marks.remoteSize >= 0 && marks.remoteSize != from.expected;
    if (answer.ResponseCode == 206 && (otherThanRecorded || otherThanStated)) {
      throw Exception(texts::kPartialAnswerOfAnotherFile);
    }
    recordMarks(localName, marks);
    if (const std::optional<uint64_t> end = announcedEnd(answer)) {
      target.setLimit(transferLimit(end));
    }
    if (partial) {
      progress_.ContinueFrom(static_cast<int64_t>(from.onDisk - 1));
    }
  };
  const ScopeExit unbind([this] { HttpClient1.OnBodyStart = nullptr; });
  progress_.BeginRequest();
  try {
    HttpClient1.Get(url, target);
  } catch (const PartOfAnotherVersion&) {
    return false;
  }
  return true;
}

CappedTarget Downloader::capped(Stream& file) const {
  return {file, transferLimit(std::nullopt)};
}

uint64_t Downloader::transferLimit(std::optional<uint64_t> announced) const {
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  const uint64_t unannounced = settings_.maxDownloadSize > 0 ? settings_.maxDownloadSize : kNone;
  return std::min(announced.value_or(unannounced), sizeLimit_.value_or(kNone));
}

bool Downloader::checkLength(uint64_t onDisk, int64_t expected) {
  if (onDisk == static_cast<uint64_t>(expected)) {
    return true;
  }
  std::string text(texts::kLengthMismatchReceived);
  text += std::to_string(onDisk);
  text += texts::kLengthMismatchOf;
  text += std::to_string(expected);
  text += texts::kLengthMismatchAnnounced;
  status(text);
  return false;
}

std::string Downloader::addressOfChoice(Choice choice, const UpdateInfo& info) const {
  const std::string& fileName = choice == Choice::Zip ? info.ZipName : info.PackageName;
  return UpdateServerAddress(nameOf(kUpdateServerSchemeNames, settings_.updateServerScheme),
                             serverHost_, info.ZipPath + fileName);
}

std::optional<bool> Downloader::resumeChoice(const std::string& localName) {
  if (!fs::fileExists(localName)) {
    return false;
  }
  switch (dialogs_.confirm(texts::kResumeQuestion,
                           {DialogButton::Yes, DialogButton::No, DialogButton::Cancel},
                           DialogButton::Yes, DialogButton::Cancel)) {
  case DialogButton::Yes: return true;
  case DialogButton::No: return false;
  default: return std::nullopt;
  }
}

std::optional<bool> Downloader::downloadUpdateFile(Choice choice, const UpdateInfo& info) {
  const std::string address = addressOfChoice(choice, info);
  targetFile_ = FileNameFromAddress(address);
  lastStatus_.clear();
  const std::optional<bool> resume = resumeChoice(targetFile_);
  if (!resume) {
    return std::nullopt;
  }
  // A verified descriptor names the file's size: no server may send more than that.
  const std::optional<ExpectedFile> signedFile = SignedFileOf(info, choice);
  setSizeLimit(signedFile ? std::optional<uint64_t>(signedFile->size) : std::nullopt);
  const ScopeExit noLimit([this] { setSizeLimit(std::nullopt); });
  return download(address, targetFile_, *resume);
}

std::string Downloader::descriptorAddress() const {
  return DescriptorAddress(serverHost_,
                           nameOf(kUpdateServerSchemeNames, settings_.updateServerScheme));
}

std::optional<std::string> Downloader::fetchSmallFile(const std::string& address,
                                                      const std::string& localName,
                                                      uint64_t limit) {
  bool completed = false;
  {
    sizeLimit_ = limit;
    // The descriptor and its signature: a cache on the way must ask the server whether its
    // copy is still the current one; the zip and the package they name may come from it.
    HttpClient1.Request.CacheControl = "no-cache";
    const ScopeExit noLimit([this] {
      sizeLimit_.reset();
      HttpClient1.Request.CacheControl.clear();
    });
    // Fetched whole every time: continuing a stale copy would join two versions.
    completed = download(address, localName, false);
  }
  std::optional<std::string> bytes;
  if (completed && !limitExceeded_) {
    bytes = fs::readWholeFile(localName);
  }
  fs::deleteFile(localName);
  RemoveResumeRecord(localName);
  return bytes;
}

std::optional<UpdateInfo> Downloader::fetchDescriptor() {
  const std::string localName(kDescriptorLocalName);
  connectionError_.clear();
  lastStatus_.clear();
  descriptorBytes_.clear();
  descriptorFetched_ = false;
  try {
    const std::optional<std::string> bytes =
        fetchSmallFile(descriptorAddress(), localName, kDescriptorSizeLimit);
    if (State.AbortRequested) {
      return std::nullopt; // Abort, or a close of the window: nothing to show
    }
    descriptorFetched_ = bytes.has_value();
    UpdateInfo info;
    // A cut-short descriptor is not trusted for any of its values, nor is one that names
    // an address or a file the program must not use: either counts as a missing one.
    if (limitExceeded_) {
      status(std::string(texts::kDescriptorTooLarge));
    } else if (bytes) {
      info = ReadUpdateInfo(IniFile::parse(*bytes));
      if (const std::string badKey = RefusedDescriptorKey(info); !badKey.empty()) {
        status(std::string(texts::kDescriptorRefusedPrefix) + badKey +
               std::string(texts::kDescriptorRefusedSuffix));
        info = UpdateInfo{};
      } else {
        descriptorBytes_ = *bytes;
        info.DescriptorSHA256 = sha256Hex(*bytes);
      }
    }
    info.AppFolder = ExecutableFolder();
    return info;
  } catch (const std::exception& error) {
    // The box is the window's report; the command-line updater names the cause on its
    // error line.
    connectionError_ = error.what();
    lastError_ = std::current_exception();
    if (descriptorFailureBox_) {
      dialogs_.showMessage(error.what());
    }
    return std::nullopt;
  }
}

Downloader::SignatureFetch Downloader::fetchDescriptorSignature() {
  const std::string localName = std::string(kDescriptorLocalName) + std::string(kSignatureSuffix);
  SignatureFetch fetched;
  try {
    std::optional<std::string> bytes = fetchSmallFile(
        descriptorAddress() + std::string(kSignatureSuffix), localName, kMaxDetachedSignatureSize);
    if (limitExceeded_) {
      fetched.state = SignatureFetch::State::TooLarge;
    } else if (bytes) {
      fetched.state = SignatureFetch::State::Fetched;
      fetched.bytes = std::move(*bytes);
    }
  } catch (const net::EWaitCancelled&) {
    fetched.state = SignatureFetch::State::Cancelled;
    fs::deleteFile(localName);
    RemoveResumeRecord(localName);
  } catch (const std::exception& error) {
    // No box: the descriptor is refused as unsigned, and the status list tells why.
    status(error.what());
    fs::deleteFile(localName);
    RemoveResumeRecord(localName);
  }
  return fetched;
}

} // namespace vakdune::app
