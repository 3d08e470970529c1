#pragma once

#include "net/Channel.h"
#include "net/ClientConnection.h"
#include "net/CookieJar.h"
#include "net/HttpBodyReader.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"
#include "net/LowSpeed.h"
#include "net/NetEvents.h"
#include "net/TransportSecurity.h"
#include "net/Url.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vakdune::net {

// An HTTP/1.1 client for http and, given a TransportSecurity, https addresses: HEAD and
// GET, one connection kept open between requests to the same server when the server
// allows it, cookies kept in memory (secure ones only for https), redirects reported and
// not followed. Requests block; progress comes through
// the status and work events.
class THttpClient : public NetComponent {
public:
  explicit THttpClient(Connector connector = connectWithStatus);

  THttpRequest Request;
  THttpResponse Response; // the head of the last answer
  int ConnectTimeout = 0; // milliseconds, 0: no limit
  int ReadTimeout = 0;    // milliseconds, 0: no limit
  // The slowest a body may arrive (off by default); a slower one raises ETransferTooSlow.
  LowSpeedLimit LowSpeed;
  bool AllowCookies = true;
  // Raised once the head of a success answer to a GET has been read and checked, before
  // the first byte of its body is written; an error it raises ends the request with
  // nothing written and the connection closed.
  std::function<void(const THttpResponse& answer)> OnBodyStart;
  // Makes https connections; without it an https address is refused.
  std::shared_ptr<TransportSecurity> Security;

  // Reads the head of the answer to a HEAD request; raises on a failed answer.
  void Head(const Url& url);
  // Writes the body of the answer to a GET request into the target from its position
  // on; raises on a failed answer, and with ELimitExceeded when bytes follow the body that
  // its length or its chunks do not account for (the body is written, the connection
  // closed).
  void Get(const Url& url, Stream& target);
  // The same for an address not split yet: it is split here, once, and its parts serve
  // the connection, the request head and the cookies.
  void Head(const std::string& address) { Head(splitUrl(address)); }
  void Get(const std::string& address, Stream& target) { Get(splitUrl(address), target); }
  // Closes the connection, if any, and reports "Disconnecting." and "Disconnected.",
  // also when idle. From inside OnWork it stops the running body read quietly.
  void Disconnect();
  [[nodiscard]] bool Connected() const { return channel_.isOpen(); }

  [[nodiscard]] const CookieJar& Cookies() const noexcept { return cookies_; }

private:
  void perform(const std::string& method, const Url& url, Stream* target);
  // True when it had to open a new connection.
  bool openConnectionFor(const Url& url);
  void sendAndReadHead(const std::string& method, const Url& url);
  // False when the peer closed before the first byte of an answer.
  bool readHead();
  void keepCookies(const Url& url);
  void readBody(BodyFraming framing, Stream& target, TimeLimit limit);
  void readSuccessBody(bool rangeRequested, Stream& target);
  // A partial answer must carry the range asked for, from its first byte.
  void checkPartialAnswer() const;
  void failWithAnswer(bool headRequest);
  void closeUnlessKept();
  // Closes the connection, with its status texts, when one is held.
  void dropConnection();

  Connector connector_;
  Channel channel_;
  CookieJar cookies_;
};

} // namespace vakdune::net
