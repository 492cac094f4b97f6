#include "platform/UrlSessionEngine.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/UrlSessionHandlePool.h"
#include "platform/UrlSessionTransfer.h"
#include "platform/UrlSessionTrustStore.h"

namespace kestrune::platform {

struct UrlSessionEngine::State {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<UrlSessionTransfer>> incoming;
  std::map<CURL*, std::unique_ptr<UrlSessionTransfer>> running;
  UrlSessionHandlePool handles;
  // Held by the engine thread except while it sleeps, so that the process exit can wait until the
  // thread is out of libcurl and OpenSSL before OpenSSL's own exit handler frees their state.
  std::timed_mutex working;
  std::thread::id thread;
  pid_t process = 0;  // a forked child has a copy of this state but no engine thread

  void start(std::unique_ptr<UrlSessionTransfer> transfer) {
    CURL* easy = transfer->begin(handles);
    if (!easy) return;  // it has already completed with a failure
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      transfer->fail("cannot start the transfer");
      return;
    }
    running.emplace(easy, std::move(transfer));
  }

  void loop() {
    std::unique_lock busy(working);
    {
      // Read ahead of the first connection, overlapping the host's own start-up; a request that
      // is already waiting goes first, since it may need no TLS at all.
      std::unique_lock lock(mutex);
      if (incoming.empty()) {
        lock.unlock();
        UrlSessionTrustStore::shared().prepare();
      }
    }
    for (;;) {
      std::deque<std::unique_ptr<UrlSessionTransfer>> batch;
      {
        std::lock_guard lock(mutex);
        batch.swap(incoming);
      }
      for (auto& transfer : batch) start(std::move(transfer));
      int active = 0;
      curl_multi_perform(multi, &active);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi, easy);
        auto found = running.find(easy);
        if (found == running.end()) continue;
        auto transfer = std::move(found->second);
        running.erase(found);
        // A followed redirect continues as a new exchange of the same transfer.
        if (transfer->finish(code)) start(std::move(transfer));
      }
      // Sleeps until a socket, a time-out of a transfer or submit() wakes it: no idle wake-ups.
      busy.unlock();
      curl_multi_poll(multi, nullptr, 0, std::numeric_limits<int>::max(), nullptr);
      busy.lock();
    }
  }
};

void UrlSessionEngine::holdAtExit() {
  State* state = shared().state_;
  if (::getpid() != state->process || state->thread == std::this_thread::get_id()) return;
  UrlSessionTrustStore::shared().stop();
  // Never released: the thread stops at its next turn and the process ends around it. Bounded,
  // so that an engine stuck in a system call cannot keep the process from ending.
  [[maybe_unused]] const bool held = state->working.try_lock_for(std::chrono::seconds(10));
}

UrlSessionEngine& UrlSessionEngine::shared() {
  // Leaked on purpose: the engine thread outlives static destruction.
  static UrlSessionEngine* engine = new UrlSessionEngine();
  return *engine;
}

UrlSessionEngine::UrlSessionEngine() : state_(new State()) {
  // Keep OpenSSL's own exit handler from freeing what the engine thread may still be using.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // Runs once for the process (this constructor does) and is never undone.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("libcurl initialisation failed");
  }
  state_->multi = curl_multi_init();
  if (!state_->multi) throw std::runtime_error("libcurl multi handle");
  curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, 32L);
  // Requests beyond these wait for a free connection instead of opening one each.
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 64L);
  std::thread thread([state = state_] { state->loop(); });
  state_->thread = thread.get_id();
  state_->process = ::getpid();
  thread.detach();
  // Runs before the exit handler of an OpenSSL set up earlier (handlers run in reverse order);
  // one set up later never has one, since the engine's set-up above declined it.
  std::atexit(&UrlSessionEngine::holdAtExit);
}

void UrlSessionEngine::submit(std::unique_ptr<UrlSessionTransfer> transfer) {
  {
    std::lock_guard lock(state_->mutex);
    state_->incoming.push_back(std::move(transfer));
  }
  curl_multi_wakeup(state_->multi);
}

}  // namespace kestrune::platform
