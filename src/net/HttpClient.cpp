#include "net/HttpClient.h"

#include "net/HttpContentRange.h"
#include "net/HttpDiscardTarget.h"
#include "net/HttpErrors.h"
#include "net/HttpHeadParser.h"
#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/TransferTarget.h"
#include "platform/ScopeExit.h"

namespace vakdune::net {

namespace {

constexpr int kOk = 200;
constexpr int kPartialContent = 206;
// A failed answer's body is read only so that the connection stays usable; the
// server gets this long per read before the error becomes "Read Timeout".
constexpr TimeLimit kErrorBodyLimit{2000};

TimeLimit limitOf(int milliseconds) {
  return TimeLimit(milliseconds > 0 ? milliseconds : 0);
}

} // namespace

THttpClient::THttpClient(Connector connector) : connector_(std::move(connector)) {}

void THttpClient::Head(const Url& url) {
  perform("HEAD", url, nullptr);
}

void THttpClient::Get(const Url& url, Stream& target) {
  perform("GET", url, &target);
}

void THttpClient::Disconnect() {
  disconnectWithStatus(channel_, statusReport());
}

void THttpClient::dropConnection() {
  if (channel_.holdsConnection()) {
    Disconnect();
  }
}

void THttpClient::perform(const std::string& method, const Url& url, Stream* target) {
  if (url.isHttps() && !Security) {
    throw EHttpUnsupportedTransport();
  }
  Response.clear();
  try {
    sendAndReadHead(method, url);
    if (AllowCookies) {
      keepCookies(url);
    }
    const bool headRequest = target == nullptr;
    if (Response.isRedirect() || !Response.isSuccess()) {
      failWithAnswer(headRequest);
    }
    if (!channel_.isOpen()) {
      dropConnection();
      throw EHttpProtocolException(texts::kUndefinedSituation, Response.ResponseCode);
    }
    if (!headRequest) {
      const bool rangeRequested =
          rangeHeaderValue(Request.ContentRangeStart, Request.ContentRangeEnd).has_value();
      readSuccessBody(rangeRequested, *target);
    }
    closeUnlessKept();
  } catch (const EHttpProtocolException&) {
    throw;
  } catch (...) {
    // The answer was cut somewhere unknown: the connection cannot carry another one.
    dropConnection();
    throw;
  }
}

bool THttpClient::openConnectionFor(const Url& url) {
  const bool secure = url.isHttps();
  const uint16_t port = url.portOr(url.defaultHttpPort());
  if (channel_.holdsConnection() && !channel_.serves(url.host, port, secure)) {
    Disconnect();
  }
  if (channel_.holdsConnection() && !channel_.isOpen()) {
    dropConnection();
  }
  if (channel_.holdsConnection()) {
    return false;
  }
  if (!url.portValid) {
    throw ESocketError(kWsaHostNotFound);
  }
  std::unique_ptr<Connection> connection =
      connector_(url.host, port, limitOf(ConnectTimeout), statusReport());
  if (secure) {
    connection = Security->secure(std::move(connection), url.host, nullptr, limitOf(ReadTimeout));
  }
  channel_.attach(std::move(connection), url.host, port);
  return true;
}

void THttpClient::sendAndReadHead(const std::string& method, const Url& url) {
  const std::string head =
      buildRequestHead(method, url, Request, AllowCookies ? cookies_.cookieHeader(url) : "");
  const bool fresh = openConnectionFor(url);
  bool answered = false;
  try {
    channel_.send(head);
    answered = readHead();
  } catch (const ESocketError&) {
    if (fresh) {
      throw;
    }
  } catch (const ETlsError&) {
    // A kept TLS connection the server dropped without close_notify while it lay idle.
    if (fresh) {
      throw;
    }
  }
  if (answered) {
    return;
  }
  if (fresh) {
    throw EConnClosedGracefully();
  }
  // A kept connection that the server dropped while it lay idle: the request has not
  // been seen, so it goes once more over a new connection.
  dropConnection();
  openConnectionFor(url);
  channel_.send(head);
  if (!readHead()) {
    throw EConnClosedGracefully();
  }
}

bool THttpClient::readHead() {
  HttpHeadParser parser;
  switch (channel_.input().feed(parser, limitOf(ReadTimeout))) {
  case ParseState::Complete: Response = parser.response(); return true;
  case ParseState::LineTooLong: throw EMaxLineExceeded();
  case ParseState::TooLarge: throw ELimitExceeded(texts::kHeadTooLarge);
  case ParseState::Incomplete: break;
  }
  if (parser.nothingRead()) {
    return false;
  }
  throw EConnClosedGracefully();
}

void THttpClient::keepCookies(const Url& url) {
  for (const std::string& value : Response.headerValues("Set-Cookie")) {
    cookies_.store(value, url);
  }
}

void THttpClient::readBody(BodyFraming framing, Stream& target, TimeLimit limit) {
  HttpBodyReader reader(channel_, *this, limit, LowSpeed);
  switch (framing) {
  case BodyFraming::None: return;
  case BodyFraming::Length:
    reader.readLength(target, static_cast<uint64_t>(Response.ContentLength));
    return;
  case BodyFraming::Chunked:
    reader.readChunked(target, [this] { reportStatus(hsStatusText, texts::kChunkStarted); });
    return;
  case BodyFraming::UntilClose: reader.readUntilClose(target); return;
  }
}

void THttpClient::checkPartialAnswer() const {
  const std::optional<ContentRange> range = contentRangeOf(Response.header("Content-Range"));
  if (!range || range->first != Request.ContentRangeStart) {
    throw ENetError(texts::kPartialAnswerElsewhere);
  }
}

void THttpClient::readSuccessBody(bool rangeRequested, Stream& target) {
  if (Response.ResponseCode == kPartialContent) {
    checkPartialAnswer();
  }
  if (OnBodyStart) {
    OnBodyStart(Response);
  }
  // A server that ignores the range sends the whole file: it belongs at the start of
  // the target, not behind the part already there.
  if (rangeRequested && Response.ResponseCode == kOk) {
    target.seek(0);
  }
  const BodyFraming framing =
      bodyFramingOf(false, Response.ResponseCode, Response.isChunked(), Response.ContentLength);
  // The old bytes behind the position go before the first new one arrives, so that a
  // program killed during the body leaves only what it received, never new bytes in
  // front of old ones; and however the body ends, none of them stay behind it.
  cutAtPosition(target);
  const ScopeExit cut([&target] { cutAtPosition(target); });
  readBody(framing, target, limitOf(ReadTimeout));
  // Bytes behind the body belong to no answer: taken as the start of the next one, they
  // could pass for an answer the server never gave to that request.
  if (channel_.isOpen() && !channel_.input().buffered().empty()) {
    throw ELimitExceeded(texts::kAnswerLongerThanAnnounced);
  }
}

void THttpClient::failWithAnswer(bool headRequest) {
  HttpDiscardTarget body;
  const BodyFraming framing = bodyFramingOf(headRequest, Response.ResponseCode,
                                            Response.isChunked(), Response.ContentLength);
  readBody(framing, body, kErrorBodyLimit);
  closeUnlessKept();
  throw EHttpProtocolException(Response.StatusLine, Response.ResponseCode);
}

void THttpClient::closeUnlessKept() {
  if (!channel_.holdsConnection()) {
    return; // closed by an abort during the body
  }
  if (channel_.input().peerClosed() || Response.closesConnection()) {
    Disconnect();
  }
}

} // namespace vakdune::net
