#include "net/FtpClient.h"

#include "net/FtpDataConnection.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/Socket.h"
#include "platform/CodePage.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

namespace vakdune::net {

namespace {

constexpr int kListenBacklog = 15;

bool isOneOf(int code, std::initializer_list<int> accepted) {
  return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

bool isIpv6(const Endpoint& endpoint) {
  return endpoint.address.find(':') != std::string::npos;
}

// PORT over IPv4, as servers that know only the original commands expect; EPRT over
// IPv6, where PORT cannot name the address.
std::string activeCommand(const Endpoint& listening) {
  if (isIpv6(listening)) {
    return "EPRT |2|" + listening.address + "|" + std::to_string(listening.port) + "|";
  }
  std::string numbers = listening.address;
  std::replace(numbers.begin(), numbers.end(), '.', ',');
  return "PORT " + numbers + "," + std::to_string(listening.port / 256) + "," +
         std::to_string(listening.port % 256);
}

// The answers of a server that does not know a command.
bool isUnknownCommand(int code) {
  return code == 500 || code == 501 || code == 502;
}

// A refused RETR that blames the data connection rather than the file.
bool blamesDataConnection(const EFtpReplyError& refusal) {
  if (refusal.ReplyCode() == 425) {
    return true;
  }
  const bool failure = refusal.ReplyCode() >= 400 && refusal.ReplyCode() < 600;
  return failure &&
         codepage::asciiLower(refusal.message()).find("data connection") != std::string::npos;
}

// An active attempt that showed the data connection cannot be made; it is fetched once
// more in passive mode.
struct ActiveModeFailed {
  bool retrieveOutstanding; // RETR was accepted and waits for its data connection
};

std::string withoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) {
    return text;
  }
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + texts::kPasswordMask.size())) {
    text.replace(at, secret.size(), texts::kPasswordMask);
  }
  return text;
}

// The numeric peer address, or nothing when the peer has already gone.
std::string peerOf(const Socket& socket) {
  try {
    return socket.peerAddress().address;
  } catch (const ESocketError&) {
    return {};
  }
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
    if (peerOf(accepted) == expectedPeer) {
      return accepted;
    }
  }
}

} // namespace

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() = default;

bool TFtpClient::Connected() const noexcept {
  return control_.isOpen();
}

void TFtpClient::Connect() {
  if (control_.holdsConnection()) {
    Disconnect();
  }
  try {
    if (Port < 1 || Port > 65535) {
      throw ESocketError(kWsaAddrNotAvail);
    }
    const auto port = static_cast<uint16_t>(Port);
    control_.attach(connector(Host, port, TimeLimit(ConnectTimeout), statusReport()), Host, port);
    login();
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TFtpClient::login() {
  const FtpReply greeting = readReply();
  if (greeting.code != 220) {
    raiseReplyError(greeting);
  }
  if (Tls != FtpTls::Off) {
    secureControlConnection();
  }
  if (command("USER " + Username, {230, 331}).code == 331) {
    command("PASS " + Password, {230});
  }
  command(TransferType == ftBinary ? "TYPE I" : "TYPE A", {200});
  system_ = command("SYST", {200, 215, 500}).text();
  reportStatus(ftpReady, texts::kConnectionEstablished);
}

// RFC 4217: AUTH TLS, the handshake, then PBSZ 0 and PROT P so that the data connections
// are secured as well. When TLS is required, a refusal ends the session before anything
// else is sent, the name and password above all.
void TFtpClient::secureControlConnection() {
  if (!Security) {
    throw ENetError(texts::kIOHandlerNotValid);
  }
  sendCommand("AUTH TLS");
  const FtpReply reply = readReply();
  if (reply.code != 234) {
    if (Tls == FtpTls::Required) {
      throw ETlsError(texts::kTlsNotSupported);
    }
    reportStatus(hsStatusText, texts::kFtpTlsRefused);
    return;
  }
  control_.upgrade([this](std::unique_ptr<Connection> plain) {
    return Security->secure(std::move(plain), Host, nullptr, readLimit());
  });
  secured_ = true;
  command("PBSZ 0", {200});
  command("PROT P", {200});
  reportStatus(hsStatusText, texts::kFtpTlsEstablished);
}

void TFtpClient::Disconnect() {
  secured_ = false;
  disconnectWithStatus(control_, statusReport());
}

void TFtpClient::ChangeDir(const std::string& directory) {
  command("CWD " + directory, {200, 250});
}

int64_t TFtpClient::Size(const std::string& fileName) {
  sendCommand("SIZE " + fileName);
  return sizeFromReply(readReply());
}

std::optional<std::string> TFtpClient::Modified(const std::string& fileName) {
  sendCommand("MDTM " + fileName);
  return modificationTimeFromReply(readReply());
}

bool TFtpClient::Get(const std::string& fileName, Stream& target, bool resume) {
  announcedSize_ = -1;
  reportStatus(ftpTransfer, texts::kStartingTransfer);
  {
    // Reported also when the retrieve fails; its error then goes on.
    const ScopeExit complete([this] { reportStatus(ftpReady, texts::kTransferComplete); });
    retrieveGivingWay(fileName, target, resume);
  }
  return readEndReply();
}

void TFtpClient::retrieveGivingWay(const std::string& fileName, Stream& target, bool resume) {
  if (!activeMayGiveWay()) {
    retrieve(fileName, target, resume);
    return;
  }
  try {
    retrieve(fileName, target, resume);
    return;
  } catch (const ActiveModeFailed& failure) {
    if (failure.retrieveOutstanding) {
      abortOutstandingRetrieve();
    }
  }
  reportStatus(ftpTransfer, texts::kActiveModeFailed);
  // Kept for the client's life: the next transfer goes straight to what worked.
  Passive = true;
  // No byte has arrived, so the target is where the first attempt found it.
  retrieve(fileName, target, resume);
}

// The server's answer to ABOR of a RETR whose data connection never came: a 426 or 450
// first is followed by the closing reply.
void TFtpClient::abortOutstandingRetrieve() {
  sendCommand("ABOR");
  if (isOneOf(readReply().code, {426, 450, 451})) {
    (void)readReply();
  }
}

void TFtpClient::retrieve(const std::string& fileName, Stream& target, bool resume) {
  if (!Connected()) {
    throw ESocketError(kWsaNotConnected);
  }
  const bool restart = resume && restartAccepted();
  DataConnectionSetup setup = announceDataConnection();
  if (restart) {
    // The restart marker is where the next byte will be written: the caller has moved
    // the position to the end of the part already on disk.
    command("REST " + std::to_string(target.position()), {350});
  } else if (resume) {
    // A server without restart markers sends the whole file: it is written from byte 0
    // rather than appended after the bytes already there.
    target.seek(0);
  }
  const FtpReply opening = requestRetrieve(fileName);
  announcedSize_ = restart ? -1 : sizeFromOpeningReply(opening);
  FtpDataConnection data(dataConnectionOver(establishDataConnection(setup)));
  data.OnWorkBegin = OnWorkBegin;
  data.OnWork = OnWork;
  data.OnWorkEnd = OnWorkEnd;
  data_ = &data;
  const ScopeExit forget([this] { data_ = nullptr; });
  data.readInto(target, readLimit(), LowSpeed);
}

// With PROT P the data connection is secured as well, this client in the TLS client's
// role whichever side opened it. It resumes the control connection's session: servers
// take that as proof that the data connection comes from the same client.
std::unique_ptr<Connection> TFtpClient::dataConnectionOver(Socket socket) {
  auto plain = std::make_unique<Socket>(std::move(socket));
  if (!secured_) {
    return plain;
  }
  return Security->secure(std::move(plain), Host, control_.connectionHeld(), readLimit());
}

// Active mode: the server is to connect to a port we listen on, named by PORT. Passive
// mode: we connect to the port the server names.
TFtpClient::DataConnectionSetup TFtpClient::announceDataConnection() {
  DataConnectionSetup setup;
  if (Passive) {
    setup.connected = connectPassive();
    return setup;
  }
  setup.listener = Socket::listen({control_.localAddress().address, 0}, kListenBacklog);
  try {
    command(activeCommand(setup.listener.localAddress()), {200});
  } catch (const EFtpReplyError&) {
    if (activeMayGiveWay()) {
      throw ActiveModeFailed{false};
    }
    throw;
  }
  return setup;
}

FtpReply TFtpClient::requestRetrieve(const std::string& fileName) {
  try {
    return command("RETR " + fileName, {125, 150, 154});
  } catch (const EFtpReplyError& refusal) {
    if (activeMayGiveWay() && blamesDataConnection(refusal)) {
      throw ActiveModeFailed{false};
    }
    throw;
  }
}

Socket TFtpClient::establishDataConnection(DataConnectionSetup& setup) {
  if (Passive) {
    return std::move(setup.connected);
  }
  const std::string server = control_.peerAddress().address;
  if (!activeMayGiveWay()) {
    Socket accepted = acceptFrom(setup.listener, server, readLimit());
    setup.listener.close();
    return accepted;
  }
  try {
    Socket accepted = acceptFrom(setup.listener, server, TimeLimit(DataConnectTimeout));
    setup.listener.close();
    return accepted;
  } catch (const EReadTimeout&) {
    throw ActiveModeFailed{true};
  }
}

Socket TFtpClient::connectPassive() {
  // The address in a 227 reply is not used: the data connection goes to the host the
  // control connection speaks to, so a server cannot send us to a third host.
  return Socket::connect({control_.peerAddress().address, passivePort()},
                         TimeLimit(ConnectTimeout));
}

// EPSV names only a port, for IPv4 and IPv6 alike; a server that does not know it is
// asked with PASV.
uint16_t TFtpClient::passivePort() {
  sendCommand("EPSV");
  FtpReply reply = readReply();
  if (isUnknownCommand(reply.code)) {
    reply = command("PASV", {227});
  } else if (reply.code != 229) {
    raiseReplyError(reply);
  }
  const std::optional<uint16_t> port =
      reply.code == 229 ? extendedPassivePortFromReply(reply) : passivePortFromReply(reply);
  if (!port) {
    raiseReplyError(reply);
  }
  return *port;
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

bool TFtpClient::readEndReply() {
  const FtpReply end = readReply();
  if (isOneOf(end.code, {426, 450})) {
    const FtpReply second = readReply();
    if (!isOneOf(second.code, {225, 226})) {
      raiseReplyError(second);
    }
    reportStatus(ftpAborted, texts::kTransferAborted);
    return false;
  }
  if (!isOneOf(end.code, {225, 226, 250})) {
    raiseReplyError(end);
  }
  return true;
}

void TFtpClient::Abort() {
  // The data connection is closed even when ABOR cannot be sent.
  const ScopeExit closeData([this] {
    if (data_ != nullptr) {
      data_->close();
    }
  });
  if (Connected()) {
    sendCommand("ABOR");
  }
}

void TFtpClient::sendCommand(const std::string& command) {
  // A name from outside (a descriptor, an address) must not smuggle a second command in.
  if (command.find_first_of("\r\n") != std::string::npos) {
    throw ENetError(texts::kLineBreakInCommand);
  }
  if (!Connected()) {
    throw ESocketError(kWsaNotConnected);
  }
  control_.send(command + "\r\n");
}

FtpReply TFtpClient::readReply() {
  if (!Connected()) {
    throw ESocketError(kWsaNotConnected);
  }
  // A peer that closes instead of replying leaves the client disconnected: the channel
  // has seen the close.
  try {
    return FtpReplyReader(control_.input()).read(readLimit());
  } catch (const ELimitExceeded&) {
    // The rest of that reply would still be on its way: the connection is out of step.
    Disconnect();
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
