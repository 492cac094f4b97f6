#pragma once

// The kit's HTTP client as the kit itself uses it: a request started on the looper dispatcher and
// its answer received on the main run loop, which the calling thread serves until it arrives.

#include <memory>
#include <string>

namespace kestrune {
class HttpClient;
}

namespace kestrune::bench {

class KitClient {
 public:
  KitClient();
  ~KitClient();
  KitClient(const KitClient&) = delete;
  KitClient& operator=(const KitClient&) = delete;

  // One GET to its end; true for a 200 answer.
  bool get(const std::string& url);

 private:
  std::unique_ptr<HttpClient> client_;
};

}  // namespace kestrune::bench
