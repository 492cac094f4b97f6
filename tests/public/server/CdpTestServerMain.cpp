// A loopback HTTPS stand-in for the token-validation host and the CDP service, run as its own
// process so that the public-API tests link nothing but the shared library.
//
//   kestrune_public_test_server TOKEN TOKEN_HOST
// prints "READY <port> <CA file>", then one "<METHOD> <path> cookie=<Cookie> query=<query>
// body=<body>" line per request (a JSON body compacted onto the line), and exits when its
// standard input closes.

#include <openssl/evp.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "support/TestCertificates.h"
#include "support/TestServer.h"

namespace {

std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

std::string queryOf(const std::string& target) {
  const auto mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark + 1);
}

// The body on one line: JSON compacted with its member order, anything else as it came.
std::string oneLine(const std::string& body) {
  const auto json = nlohmann::ordered_json::parse(body, nullptr, false);
  return json.is_discarded() ? body : json.dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kestrune_public_test_server TOKEN TOKEN_HOST\n";
    return 2;
  }
  const std::string authorization = "Bearer " + sha256Hex(argv[1]);
  kestrune::test::TestCertificates certificates({argv[2]});
  // Declared ahead of the server, so that they outlive its connection threads.
  std::mutex output;
  std::string base;
  kestrune::test::TestServer server(&certificates);
  base = server.url("");

  server.setHandler([&](const kestrune::test::RecordedRequest& request) {
    const std::string path = pathOf(request.target);
    {
      std::lock_guard lock(output);
      std::cout << request.method << ' ' << path
                << " cookie=" << request.header("Cookie").value_or("-")
                << " query=" << queryOf(request.target) << " body=" << oneLine(request.body)
                << std::endl;
    }
    kestrune::test::ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    if (path == "/auth/api-key") {
      if (request.header("Authorization") != authorization) {
        return kestrune::test::ScriptedResponse{
            .status = 401, .reason = "Unauthorized", .body = "bad token"};
      }
      response.body = R"({"kestrune":{"baseUrl":")" + base +
                      R"(","identIdNames":["email"],"identPath":"/ident","infoPath":"/info",)"
                      R"("trackPath":"/track"}})";
    } else if (path == "/ident") {
      response.headers.emplace_back("Set-Cookie", "umdid=visitor-1; Path=/");
      response.body = R"({"ident":"ok"})";
    } else if (path == "/info" && request.method == "GET") {
      response.body = R"({"umid":"umid-42","state":1,"permissions":{"ads":true,"mail":false}})";
    } else if (path == "/info") {
      response.body = R"({"updated":true})";
    } else if (path == "/track") {
      response.body = R"({"tracked":true})";
    } else {
      return kestrune::test::ScriptedResponse{.status = 404, .reason = "Not Found"};
    }
    return response;
  });

  {
    std::lock_guard lock(output);
    std::cout << "READY " << server.port() << ' ' << certificates.caFile() << std::endl;
  }
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
