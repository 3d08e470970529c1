#include "net/tls/TlsConnection.h"

#include "net/NetErrors.h"
#include "net/NetTexts.h"
#include "net/tls/TlsFailure.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace vakdune::net::tls {

namespace {

TlsConnection& connectionOf(BIO* bio) {
  return *static_cast<TlsConnection*>(BIO_get_data(bio));
}

int bioRead(BIO* bio, char* out, int size) {
  BIO_clear_retry_flags(bio);
  return connectionOf(bio).readForOpenSsl(out, size);
}

int bioWrite(BIO* bio, const char* in, int size) {
  BIO_clear_retry_flags(bio);
  return connectionOf(bio).writeForOpenSsl(in, size);
}

long bioControl(BIO*, int command, long, void*) {
  // Writes go straight to the connection: there is nothing to flush.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// One BIO type for every connection, made on first use.
const BIO_METHOD* connectionBioMethod() {
  static const BioMethodPtr method = [] {
    BioMethodPtr made(
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vakdune connection"));
    BIO_meth_set_read(made.get(), bioRead);
    BIO_meth_set_write(made.get(), bioWrite);
    BIO_meth_set_ctrl(made.get(), bioControl);
    BIO_meth_set_create(made.get(), bioCreate);
    return made;
  }();
  return method.get();
}

[[noreturn]] void throwHandshakeFailure(const std::string& cause) {
  throw ETlsError(texts::withValue(texts::kTlsHandshakeFailed, cause));
}

int clampedSize(size_t size) {
  return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

} // namespace

TlsConnection::TlsConnection(std::unique_ptr<Connection> inner, SslPtr ssl)
    : inner_(std::move(inner)), ssl_(std::move(ssl)) {
  BIO* bio = BIO_new(connectionBioMethod());
  if (bio == nullptr) {
    throwHandshakeFailure(handshakeFailureCause(ssl_.get()));
  }
  BIO_set_data(bio, this);
  SSL_set_bio(ssl_.get(), bio, bio); // the SSL object owns the BIO from here on
}

TlsConnection::~TlsConnection() {
  close();
}

void TlsConnection::handshake(TimeLimit limit) {
  limit_ = limit;
  clearErrorQueue();
  if (SSL_connect(ssl_.get()) != 1) {
    rethrowInnerError();
    throwHandshakeFailure(handshakeFailureCause(ssl_.get()));
  }
  intact_ = true;
}

void TlsConnection::sendAll(std::span<const std::byte> data) {
  while (!data.empty()) {
    clearErrorQueue();
    const int written = SSL_write(ssl_.get(), data.data(), clampedSize(data.size()));
    if (written <= 0) {
      intact_ = false;
      rethrowInnerError();
      clearErrorQueue();
      throw ESocketError(kWsaConnReset);
    }
    data = data.subspan(static_cast<size_t>(written));
  }
}

size_t TlsConnection::receive(std::span<std::byte> data, TimeLimit limit) {
  if (closeNotified_) {
    return 0;
  }
  limit_ = limit;
  clearErrorQueue();
  const int received = SSL_read(ssl_.get(), data.data(), clampedSize(data.size()));
  if (received > 0) {
    return static_cast<size_t>(received);
  }
  if (SSL_get_error(ssl_.get(), received) == SSL_ERROR_ZERO_RETURN) {
    closeNotified_ = true;
    return 0;
  }
  intact_ = false;
  rethrowInnerError();
  clearErrorQueue();
  throw ETlsError(texts::kTlsTruncated);
}

void TlsConnection::close() noexcept {
  if (!inner_->isOpen()) {
    return;
  }
  if (intact_) {
    intact_ = false;
    // The answer to our close_notify is not awaited: the connection goes either way.
    (void)SSL_shutdown(ssl_.get());
    innerError_ = nullptr;
    clearErrorQueue();
  }
  inner_->close();
}

SslSessionPtr TlsConnection::session() const {
  return SslSessionPtr(SSL_get1_session(ssl_.get()));
}

bool TlsConnection::resumedSession() const noexcept {
  return SSL_session_reused(ssl_.get()) == 1;
}

int TlsConnection::readForOpenSsl(char* out, int size) noexcept {
  try {
    const size_t received =
        inner_->receive({reinterpret_cast<std::byte*>(out), static_cast<size_t>(size)}, limit_);
    return static_cast<int>(received);
  } catch (...) {
    innerError_ = std::current_exception();
    return -1;
  }
}

int TlsConnection::writeForOpenSsl(const char* in, int size) noexcept {
  try {
    inner_->sendAll({reinterpret_cast<const std::byte*>(in), static_cast<size_t>(size)});
    return size;
  } catch (...) {
    innerError_ = std::current_exception();
    return -1;
  }
}

void TlsConnection::rethrowInnerError() {
  if (innerError_) {
    clearErrorQueue();
    std::rethrow_exception(std::exchange(innerError_, nullptr));
  }
}

} // namespace vakdune::net::tls
