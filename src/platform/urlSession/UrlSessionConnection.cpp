#include "platform/urlSession/UrlSessionConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string_view>

namespace kestrune::platform {

namespace {

// Sees each TLS record of the connection: the first one of application data from the server
// starts with its HTTP/2 settings, which libcurl reads in the same call.
void onRecord(int written, int, int type, const void* data, std::size_t size, SSL* ssl,
              void* connection) {
  if (written || size == 0) return;
  const auto first = *static_cast<const unsigned char*>(data);
  // Under TLS 1.3 every record's header says application data; its decrypted type tells.
  const int typed =
      SSL_version(ssl) == TLS1_3_VERSION ? SSL3_RT_INNER_CONTENT_TYPE : SSL3_RT_HEADER;
  if (type == typed && first == SSL3_RT_APPLICATION_DATA) {
    static_cast<UrlSessionConnection::State*>(connection)->settingsRead = true;
  }
}

void freeState(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<UrlSessionConnection::State>*>(pointer);
}

int stateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freeState);
  return index;
}

// An address and port packed (12 bytes for IPv4 both ends), so that a connection's name needs no
// allocation of its own.
void appendEndpoint(std::string& to, const char* ip, int port) {
  unsigned char address[16];
  if (::inet_pton(AF_INET, ip, address) == 1) {
    to.append(reinterpret_cast<const char*>(address), 4);
  } else if (::inet_pton(AF_INET6, ip, address) == 1) {
    to.append(reinterpret_cast<const char*>(address), 16);
  } else {
    to.append(ip).push_back('\0');
  }
  to.push_back(static_cast<char>(port >> 8));
  to.push_back(static_cast<char>(port & 0xff));
}

}  // namespace

bool UrlSessionConnection::attach(SSL_CTX* context) {
  auto* state = new std::shared_ptr<State>(std::make_shared<State>());
  if (SSL_CTX_set_ex_data(context, stateIndex(), state) != 1) {
    delete state;
    return false;
  }
  SSL_CTX_set_msg_callback(context, &onRecord);
  SSL_CTX_set_msg_callback_arg(context, state->get());
  return true;
}

UrlSessionConnection UrlSessionConnection::of(CURL* easy, const char* remoteIp, int remotePort,
                                              const char* localIp, int localPort) {
  UrlSessionConnection connected;
  appendEndpoint(connected.name, remoteIp, remotePort);
  appendEndpoint(connected.name, localIp, localPort);
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals) {
    return connected;
  }
  auto* ssl = static_cast<SSL*>(tls->internals);
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  connected.multiplexes =
      protocol && std::string_view(reinterpret_cast<const char*>(protocol), length) == "h2";
  if (const auto* state = static_cast<const std::shared_ptr<State>*>(
          SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), stateIndex()))) {
    connected.state = *state;
  }
  return connected;
}

}  // namespace kestrune::platform
