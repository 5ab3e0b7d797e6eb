/*
 * Offers TLS handshakes with a throwaway self-signed certificate and counts how they end. The
 * listener calls handshake() on its accepting thread, so connections are handled one after
 * another. The two counters are atomic because tests read them from other threads.
 */
#include "updater/loopback_tls_server.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace velmoranth_test {

namespace {

SSL_CTX* self_signed_context() {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), &X509_free);
  if (!key || !certificate) throw std::runtime_error("cannot make a test certificate");
  // The field counts from zero: 2 means X.509 version 3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from a minute ago until an hour from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                             -1, -1, 0);
  // Issuer equal to subject makes it self-signed. The signature comes last because it covers the
  // fields set above.
  X509_set_issuer_name(certificate.get(), name);
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate(context, certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("cannot set up the TLS context");
  }
  // The context holds its own references to key and certificate, so both smart pointers may let
  // go; the caller frees the context.
  return context;
}

}  // namespace

LoopbackTlsServer::LoopbackTlsServer()
    : context_(self_signed_context()), listener_([this](int connection) { handshake(connection); }) {}

LoopbackTlsServer::~LoopbackTlsServer() {
  // A handshake still running uses the context, so the accepting thread is joined before it is
  // freed.
  listener_.stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LoopbackTlsServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(listener_.port()) + std::string(target);
}

void LoopbackTlsServer::handshake(int connection) {
  // Counted before the handshake, so clients that refuse the certificate are included.
  ++connections_;
  // A client that stops halfway must not hold the server past its own end.
  const timeval limit{5, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL* session = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(session, connection);
  if (SSL_accept(session) == 1) ++completed_;
  // Leaves the descriptor open, as SSL_set_fd does not hand over ownership; it is closed
  // separately.
  SSL_free(session);
  ::close(connection);
}

}  // namespace velmoranth_test
