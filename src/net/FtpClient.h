#pragma once

#include "net/Channel.h"
#include "net/ClientConnection.h"
#include "net/Connection.h"
#include "net/FtpReply.h"
#include "net/LowSpeed.h"
#include "net/NetEvents.h"
#include "net/Socket.h"
#include "net/TransportSecurity.h"
#include "platform/Settings.h"
#include "platform/Stream.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace vakdune::net {

class FtpDataConnection;

enum FtpTransferType : uint8_t { ftASCII, ftBinary };

// FTP over TLS: the setting's own type, so the mode read from the settings reaches the
// client as it is.
using FtpTls = vakdune::FtpTls;

// An FTP client (RFC 959, with SIZE and REST of RFC 3659) that fetches files, in active
// mode unless asked for passive. Every operation blocks; the work events arrive from the data
// connection while a retrieve runs, and Abort() may be called from inside them.
class TFtpClient final : public NetComponent {
public:
  TFtpClient();
  ~TFtpClient() override;

  std::string Username;
  std::string Password;
  std::string Host;
  int Port = 21;
  // Active mode (false): the server connects to a port this client listens on, named
  // by PORT (EPRT over IPv6). Passive mode (true): this client connects to the port the
  // server names in its answer to EPSV (PASV when the server does not know EPSV), at the
  // address the control connection speaks to.
  bool Passive = false;
  // Active mode that gives way: when the active data connection cannot be made (PORT or
  // EPRT refused, RETR refused for the data connection's sake, or no connection within
  // DataConnectTimeout after RETR was accepted), the attempt is ended (ABOR when RETR
  // was accepted), "Active mode failed; retrying in passive mode" is reported, Passive is
  // set for good and the file is fetched once more in passive mode.
  bool FallBackToPassive = false;
  // Milliseconds, 0 = none: the wait for the server's data connection while active mode
  // may still give way; otherwise that wait is ReadTimeout's.
  int DataConnectTimeout = 0;
  FtpTransferType TransferType = ftBinary;
  // Time limits in milliseconds, 0 = none. ReadTimeout applies to every reply, to the
  // wait for the server's data connection and to every read on it.
  int ConnectTimeout = 0;
  int ReadTimeout = 0;
  // The slowest a retrieve's data may arrive (off by default); a slower one raises
  // ETransferTooSlow.
  LowSpeedLimit LowSpeed;

  // How the control connection is opened; tests put a scripted peer here.
  Connector connector = connectWithStatus;
  // FTP over TLS: the mode, and what makes the secured connections (needed unless Off).
  FtpTls Tls = FtpTls::Off;
  std::shared_ptr<TransportSecurity> Security;

  [[nodiscard]] bool Connected() const noexcept;
  // Connects and logs in (USER, PASS, TYPE I, SYST), after AUTH TLS, PBSZ 0 and PROT P
  // when TLS is asked for. On any failure the connection is closed again
  // ("Disconnecting.", "Disconnected.") and the error raised.
  void Connect();
  // Closes the control connection without QUIT.
  void Disconnect();
  // CWD; raises EFtpReplyError unless the reply is 200 or 250.
  void ChangeDir(const std::string& directory);
  // SIZE; the size the server reports, or -1 when it gives none.
  [[nodiscard]] int64_t Size(const std::string& fileName);
  // MDTM; the time of the file's last change as the server states it, or nothing when it
  // gives none.
  [[nodiscard]] std::optional<std::string> Modified(const std::string& fileName);
  // RETR into the target at its current position; with resume the server is asked to
  // restart at that position when it accepts restart markers, otherwise the file is
  // fetched whole from byte 0. The target is cut at the end of what was written.
  // True when the server confirmed the transfer; false when it ended it as aborted
  // (426 or 450, then 226), on its own or after Abort(): what arrived is then only a part.
  [[nodiscard]] bool Get(const std::string& fileName, Stream& target, bool resume);
  // The size the server stated as the last Get() began ("150 … (N bytes)"), for a file
  // fetched from byte 0; -1 when it stated none, or the transfer restarted at a marker,
  // where servers differ on whether they state the whole file or the rest.
  [[nodiscard]] int64_t AnnouncedSize() const noexcept { return announcedSize_; }
  // Sends ABOR when connected and closes the data connection; a running Get() then
  // ends without an error.
  void Abort();

  // The server's answer to SYST, kept for whoever wants it.
  [[nodiscard]] const std::string& SystemDescription() const noexcept { return system_; }
  // The control connection, and with it every data connection, runs over TLS.
  [[nodiscard]] bool Secured() const noexcept { return secured_; }

private:
  // The data connection of a retrieve on its way: announced to the server before RETR,
  // made once RETR is accepted.
  struct DataConnectionSetup {
    Socket listener;  // active mode: where the server is to connect
    Socket connected; // passive mode: our connection to the port the server named
  };

  void login();
  // AUTH TLS, the handshake, PBSZ and PROT; an opportunistic client stays plain on refusal.
  void secureControlConnection();
  [[nodiscard]] std::unique_ptr<Connection> dataConnectionOver(Socket socket);
  void sendCommand(const std::string& command);
  [[nodiscard]] FtpReply readReply();
  FtpReply command(const std::string& command, std::initializer_list<int> accepted);
  [[nodiscard]] bool restartAccepted();
  void retrieveGivingWay(const std::string& fileName, Stream& target, bool resume);
  void retrieve(const std::string& fileName, Stream& target, bool resume);
  [[nodiscard]] DataConnectionSetup announceDataConnection();
  [[nodiscard]] FtpReply requestRetrieve(const std::string& fileName);
  [[nodiscard]] Socket establishDataConnection(DataConnectionSetup& setup);
  [[nodiscard]] Socket connectPassive();
  [[nodiscard]] uint16_t passivePort();
  void abortOutstandingRetrieve();
  [[nodiscard]] bool activeMayGiveWay() const { return !Passive && FallBackToPassive; }
  // True for a transfer the server confirmed, false for one it reported aborted.
  [[nodiscard]] bool readEndReply();
  [[noreturn]] void raiseReplyError(const FtpReply& reply) const;
  [[nodiscard]] TimeLimit readLimit() const { return TimeLimit(ReadTimeout); }

  Channel control_;
  FtpDataConnection* data_ = nullptr;   // the running retrieve's, for Abort()
  std::optional<bool> restartAccepted_; // tested once per client, on the first resume
  int64_t announcedSize_ = -1;
  std::string system_;
  bool secured_ = false;
};

} // namespace vakdune::net
