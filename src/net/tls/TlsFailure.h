#pragma once

#include <openssl/ssl.h>

#include <string>

namespace vakdune::net::tls {

// The cause of a failed handshake in the words of the status texts: the certificate
// check's result when it failed, otherwise the first error OpenSSL queued (`ssl` may be
// null for a failure before there was a connection). Empties the thread's error queue.
[[nodiscard]] std::string handshakeFailureCause(const SSL* ssl);

// The cause for a result of the certificate check (X509_V_ERR_…).
[[nodiscard]] std::string certificateFailureCause(long verifyResult);

// Empties the thread's OpenSSL error queue, so a later failure reports its own cause.
void clearErrorQueue() noexcept;

} // namespace vakdune::net::tls
