#include "net/FtpClient.h"

#include "net/FtpDataConnection.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/Socket.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace vakdune::net {

namespace {

constexpr std::string_view kConnectionEstablished = "Connection established";
constexpr std::string_view kStartingTransfer = "Starting FTP transfer";
constexpr std::string_view kTransferComplete = "Transfer complete";
constexpr std::string_view kTransferAborted = "Transfer aborted";
constexpr const char* kLineBreakInCommand = "An FTP command must not contain a line break.";
// Shown in place of the password wherever a server's reply repeats it.
constexpr std::string_view kPasswordMask = "********";

constexpr int kListenBacklog = 15;

bool isOneOf(int code, std::initializer_list<int> accepted) {
  return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

std::string portCommand(const Endpoint& listening) {
  std::string numbers = listening.address;
  std::replace(numbers.begin(), numbers.end(), '.', ',');
  return "PORT " + numbers + "," + std::to_string(listening.port / 256) + "," +
         std::to_string(listening.port % 256);
}

std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) {
    return text;
  }
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kPasswordMask.size())) {
    text.replace(at, secret.size(), kPasswordMask);
  }
  return text;
}

// Waits for the server's data connection. Only the host the control connection speaks
// to may deliver the file; any other host that connects is closed and the wait goes on.
Socket acceptFrom(Socket& listener, const std::string& expectedPeer, TimeLimit limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    TimeLimit remaining = kNoTimeLimit;
    if (limit.count() > 0) {
      remaining = std::chrono::duration_cast<TimeLimit>(deadline - Clock::now());
      if (remaining.count() <= 0) {
        throw EReadTimeout();
      }
    }
    Socket accepted = listener.accept(remaining);
    if (accepted.peerAddress().address == expectedPeer) {
      return accepted;
    }
  }
}

} // namespace

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() = default;

bool TFtpClient::Connected() const noexcept {
  return control_ && control_->isOpen();
}

void TFtpClient::report(TNetStatus status, std::string_view text) {
  reportStatus(status, std::string(text));
}

void TFtpClient::Connect() {
  if (control_) {
    closeControl();
  }
  try {
    if (Port < 1 || Port > 65535) {
      throw ESocketError(10049);
    }
    control_ = connector(
        Host, static_cast<uint16_t>(Port), TimeLimit(ConnectTimeout),
        [this](TNetStatus status, const std::string& text) { reportStatus(status, text); });
    replies_ = std::make_unique<FtpReplyReader>(*control_);
    login();
  } catch (...) {
    closeControl();
    throw;
  }
}

void TFtpClient::login() {
  const FtpReply greeting = readReply();
  if (greeting.code != 220) {
    raiseReplyError(greeting);
  }
  if (command("USER " + Username, {230, 331}).code == 331) {
    command("PASS " + Password, {230});
  }
  command(TransferType == ftBinary ? "TYPE I" : "TYPE A", {200});
  system_ = command("SYST", {200, 215, 500}).text();
  report(ftpReady, kConnectionEstablished);
}

void TFtpClient::Disconnect() {
  closeControl();
}

void TFtpClient::closeControl() {
  report(hsDisconnecting, texts::kDisconnecting);
  replies_.reset();
  if (control_) {
    control_->close();
    control_.reset();
  }
  report(hsDisconnected, texts::kDisconnected);
}

void TFtpClient::ChangeDir(const std::string& directory) {
  command("CWD " + directory, {200, 250});
}

int64_t TFtpClient::Size(const std::string& fileName) {
  sendCommand("SIZE " + fileName);
  return sizeFromReply(readReply());
}

void TFtpClient::Get(const std::string& fileName, Stream& target, bool resume) {
  report(ftpTransfer, kStartingTransfer);
  try {
    retrieve(fileName, target, resume);
  } catch (...) {
    report(ftpReady, kTransferComplete);
    throw;
  }
  report(ftpReady, kTransferComplete);
  readEndReply();
}

void TFtpClient::retrieve(const std::string& fileName, Stream& target, bool resume) {
  const bool restart = resume && restartAccepted();
  Socket listener = Socket::listen({control_->localAddress().address, 0}, kListenBacklog);
  command(portCommand(listener.localAddress()), {200});
  if (restart) {
    // The restart marker is where the next byte will be written: the caller has moved
    // the position to the end of the part already on disk.
    command("REST " + std::to_string(target.position()), {350});
  } else if (resume) {
    // A server without restart markers sends the whole file: it is written from byte 0
    // rather than appended after the bytes already there.
    target.seek(0);
  }
  command("RETR " + fileName, {125, 150, 154});
  FtpDataConnection data(acceptFrom(listener, control_->peerAddress().address, readLimit()));
  listener.close();
  data.OnWorkBegin = OnWorkBegin;
  data.OnWork = OnWork;
  data.OnWorkEnd = OnWorkEnd;
  data_ = &data;
  try {
    data.readInto(target, readLimit());
  } catch (...) {
    data_ = nullptr;
    throw;
  }
  data_ = nullptr;
}

bool TFtpClient::restartAccepted() {
  if (!restartAccepted_) {
    sendCommand("REST 1");
    restartAccepted_ = readReply().code == 350;
    sendCommand("REST 0");
    (void)readReply();
  }
  return *restartAccepted_;
}

void TFtpClient::readEndReply() {
  const FtpReply end = readReply();
  if (isOneOf(end.code, {426, 450})) {
    const FtpReply second = readReply();
    if (!isOneOf(second.code, {225, 226})) {
      raiseReplyError(second);
    }
    report(ftpAborted, kTransferAborted);
    return;
  }
  if (!isOneOf(end.code, {225, 226, 250})) {
    raiseReplyError(end);
  }
}

void TFtpClient::Abort() {
  try {
    if (Connected()) {
      sendCommand("ABOR");
    }
  } catch (...) {
    if (data_ != nullptr) {
      data_->close();
    }
    throw;
  }
  if (data_ != nullptr) {
    data_->close();
  }
}

void TFtpClient::sendCommand(const std::string& command) {
  // A name from outside (a descriptor, an address) must not smuggle a second command in.
  if (command.find_first_of("\r\n") != std::string::npos) {
    throw ENetError(kLineBreakInCommand);
  }
  if (!Connected()) {
    throw ESocketError(10057);
  }
  control_->sendText(command + "\r\n");
}

FtpReply TFtpClient::readReply() {
  if (!Connected()) {
    throw ESocketError(10057);
  }
  try {
    return replies_->read(readLimit());
  } catch (const EConnClosedGracefully&) {
    control_->close();
    throw;
  }
}

FtpReply TFtpClient::command(const std::string& command, std::initializer_list<int> accepted) {
  sendCommand(command);
  FtpReply reply = readReply();
  if (!isOneOf(reply.code, accepted)) {
    raiseReplyError(reply);
  }
  return reply;
}

void TFtpClient::raiseReplyError(const FtpReply& reply) const {
  throw EFtpReplyError(reply.code, withoutSecret(reply.text(), Password));
}

} // namespace vakdune::net
