#include "platform/urlSession/UrlSessionEngine.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/threads/ForkGate.h"
#include "platform/threads/ForkHandlers.h"
#include "platform/threads/ForkSafeMutex.h"
#include "platform/urlSession/UrlSessionAdmission.h"
#include "platform/urlSession/UrlSessionHandlePool.h"
#include "platform/urlSession/UrlSessionTransfer.h"
#include "platform/urlSession/UrlSessionTrustStore.h"

namespace kestrune::platform {

struct UrlSessionEngine::State final : UrlSessionTransfer::ConnectionListener {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<UrlSessionTransfer>> incoming;
  // Swapped with `incoming` each turn; kept, so that a turn allocates no new queue.
  std::deque<std::unique_ptr<UrlSessionTransfer>> batch;
  UrlSessionAdmission admission;
  std::map<CURL*, UrlSessionAdmission::Entry> running;
  UrlSessionHandlePool handles;
  // Held by the engine thread except while it sleeps, so that the process exit can wait until the
  // thread is out of libcurl and OpenSSL before OpenSSL's own exit handler frees their state.
  std::timed_mutex working;
  // The thread is inside libcurl or OpenSSL, or may be: a child forked then cannot trust their
  // state.
  std::atomic<bool> turning{false};
  std::thread::id thread;
  // The process it serves, counted in forks.
  const unsigned generation = ForkGate::generation();
  // What the thread held when it found itself in a child (see servesThisProcess()), left as it was.
  std::optional<UrlSessionAdmission::Entry> leftInChild;

  void connected(CURL* easy, const std::string& connection, bool multiplexes,
                 const std::shared_ptr<UrlSessionTransfer::ConnectionState>& state) override {
    const auto found = running.find(easy);
    if (found != running.end()) admission.connected(found->second, connection, multiplexes, state);
  }

  // A completion or trust handler that forked on this thread comes back to the loop in the child
  // (a trust handler's through the rest of libcurl's pass), where the thread serves no engine: it
  // leaves the loop and ends, and the child with it if it has no other thread (exit status 0), as
  // a pool worker does.
  bool servesThisProcess() const { return ForkGate::generation() == generation; }
  bool leaveInChild(UrlSessionAdmission::Entry&& entry) {
    leftInChild.emplace(std::move(entry));
    return false;
  }

  // False once the thread is in a child (see servesThisProcess()).
  bool startAdmitted() {
    // A transfer whose time ran out while it waited fails here instead of starting.
    while (auto entry = admission.next(std::chrono::steady_clock::now())) {
      if (!servesThisProcess()) return leaveInChild(std::move(*entry));
      if (entry->waited && !entry->transfer->trustIsCurrent()) {
        // Keyed under the trust it waited with: it waits again under the current one.
        admission.follow(std::move(*entry));
        continue;
      }
      // One given room on a multiplexed connection may not open another.
      CURL* easy = entry->transfer->begin(handles, *this, entry->connection.empty());
      if (easy && curl_multi_add_handle(multi, easy) != CURLM_OK) {
        entry->transfer->fail("cannot start the transfer");
        easy = nullptr;
      }
      if (!easy) {  // it has already completed with a failure
        if (!servesThisProcess()) return leaveInChild(std::move(*entry));
        admission.release(*entry);
        continue;
      }
      running.emplace(easy, std::move(*entry));
    }
    return servesThisProcess();
  }

  // Until the next time-out of a waiting transfer, for the poll; without one, until something
  // else wakes it.
  int millisecondsToNextDeadline(std::chrono::steady_clock::time_point now) const {
    const auto deadline = admission.nextDeadline();
    if (!deadline) return std::numeric_limits<int>::max();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, std::numeric_limits<int>::max()));
  }

  // False once the thread is in a child (see servesThisProcess()).
  bool finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, easy);
      auto found = running.find(easy);
      if (found == running.end()) continue;
      auto entry = std::move(found->second);
      running.erase(found);
      if (entry.transfer->declinedConnection()) {
        admission.declined(std::move(entry));
        continue;
      }
      // A followed redirect continues as a new exchange of the same transfer.
      const bool follows = entry.transfer->finish(code);
      if (!servesThisProcess()) return leaveInChild(std::move(entry));
      if (follows) {
        admission.follow(std::move(entry));
      } else {
        admission.release(entry);
      }
    }
    return true;
  }

  // Each turn is a kit section of the fork gate: a fork waits, bounded, for the thread to sleep,
  // and a turn that wakes while a fork goes on waits, bounded too, for it to end. The fork never
  // holds the thread, since a host thread may hold what the host's fork handlers take while it
  // waits for an answer only this thread can deliver.
  void beginTurn(std::unique_lock<std::timed_mutex>& busy) {
    ForkGate::enter();
    busy.lock();
    turning.store(true);
  }
  void endTurn(std::unique_lock<std::timed_mutex>& busy) {
    turning.store(false);
    busy.unlock();
    ForkGate::leave();
  }

  void loop() {
    std::unique_lock busy(working, std::defer_lock);
    beginTurn(busy);
    // Read ahead of the first connection, on the pool, for an engine started without initialize.
    UrlSessionTrustStore::shared().current();
    for (;;) {
      {
        std::lock_guard lock(mutex);
        batch.swap(incoming);
      }
      for (auto& transfer : batch) {
        admission.add(std::move(transfer));
        if (!servesThisProcess()) return endTurn(busy);
      }
      batch.clear();
      // Before anything starts: no transfer starts after its time is up.
      admission.expire(std::chrono::steady_clock::now());
      if (!servesThisProcess() || !startAdmitted()) return endTurn(busy);
      int active = 0;
      curl_multi_perform(multi, &active);
      if (!servesThisProcess() || !finishDone()) return endTurn(busy);
      admission.learnLimits();
      if (!startAdmitted()) return endTurn(busy);
      // Sleeps until a socket, a time-out of a transfer (running or waiting) or submit() wakes it:
      // no idle wake-ups.
      const int timeout = millisecondsToNextDeadline(std::chrono::steady_clock::now());
      endTurn(busy);
      curl_multi_poll(multi, nullptr, 0, timeout, nullptr);
      beginTurn(busy);
    }
  }
};

namespace {

// This process's engine: a forked child has a copy of its parent's but not its thread, and starts
// one of its own on first use.
std::atomic<UrlSessionEngine*> running{nullptr};
std::atomic<bool> processSetUp{false};
// Set in a child forked while another thread was setting up libcurl and OpenSSL for the process:
// their own state may be half made there, and their locks held.
bool setUpCutShort = false;
// Set in a child forked while the engine thread was past the fork's wait in a turn.
bool turnCutShort = false;

// Held while an engine starts.
ForkSafeMutex& starting() {
  static auto* const made = new ForkSafeMutex([] { setUpCutShort = !processSetUp.load(); });
  return *made;
}

}  // namespace

void UrlSessionEngine::holdAtExit() {
  // A parse may run before any engine does, and on the pool while the engine thread exits.
  UrlSessionTrustStore::shared().stop();
  UrlSessionEngine* engine = running.load();
  if (!engine || engine->state_->thread == std::this_thread::get_id()) return;
  State* state = engine->state_;
  // Never released: the thread stops at its next turn and the process ends around it. Bounded,
  // so that an engine stuck in a system call cannot keep the process from ending.
  [[maybe_unused]] const bool held = state->working.try_lock_for(std::chrono::seconds(10));
}

// The parent's engine, with its transfers, connections and handles, is left untouched: its
// requests are the parent's to send and answer, and its sockets are not the child's to use.
void UrlSessionEngine::afterForkInChild() {
  UrlSessionEngine* engine = running.exchange(nullptr);
  if (engine && engine->state_->turning.load() &&
      engine->state_->thread != std::this_thread::get_id()) {
    turnCutShort = true;
  }
}

// With starting() held.
void UrlSessionEngine::setUpProcessHeld() {
  if (setUpCutShort) {
    throw std::runtime_error(
        "no HTTP in this process: it was forked while another thread was setting HTTP up");
  }
  if (turnCutShort) {
    throw std::runtime_error(
        "no HTTP in this process: it was forked while the HTTP engine was busy past the fork's "
        "wait");
  }
  if (processSetUp) return;
  // Keep OpenSSL's own exit handler from freeing what the engine thread may still be using.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // Once for the process and its forks, never undone.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("libcurl initialisation failed");
  }
  // Runs before the exit handler of an OpenSSL set up earlier (handlers run in reverse order);
  // one set up later never has one, since the set-up above declined it.
  std::atexit(&UrlSessionEngine::holdAtExit);
  // The fork gate's steps, ahead of these in ForkHandlers' order, keep engines from starting and
  // wait, bounded, until the engine thread sleeps, so that the child's copies of libcurl's,
  // OpenSSL's and the settings' locks are free.
  ForkHandlers::add(ForkHandlers::Slot::engine, {.child = &afterForkInChild});
  processSetUp.store(true);
}

void UrlSessionEngine::setUpProcess() {
  std::lock_guard lock(starting());
  setUpProcessHeld();
}

UrlSessionEngine& UrlSessionEngine::shared() {
  if (UrlSessionEngine* engine = running.load(std::memory_order_acquire)) return *engine;
  std::lock_guard lock(starting());
  if (UrlSessionEngine* engine = running.load()) return *engine;
  setUpProcessHeld();
  // Leaked on purpose: the engine thread outlives static destruction.
  auto* engine = new UrlSessionEngine();
  running.store(engine, std::memory_order_release);
  return *engine;
}

UrlSessionEngine::UrlSessionEngine() : state_(new State()) {
  state_->multi = curl_multi_init();
  if (!state_->multi) throw std::runtime_error("libcurl multi handle");
  curl_multi_setopt(state_->multi, CURLMOPT_MAXCONNECTS, 32L);
  // No limit for each host here: the admission keeps to it, in order, and within the total, so
  // that libcurl needs no waiting list of its own. At the total it closes an idle connection.
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS,
                    static_cast<long>(UrlSessionAdmission::kConnectionsInAll));
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_CONCURRENT_STREAMS,
                    static_cast<long>(UrlSessionAdmission::kStreamsPerConnection));
  std::thread thread([state = state_] { state->loop(); });
  state_->thread = thread.get_id();
  thread.detach();
}

void UrlSessionEngine::submit(std::unique_ptr<UrlSessionTransfer> transfer) {
  {
    std::lock_guard lock(state_->mutex);
    state_->incoming.push_back(std::move(transfer));
  }
  curl_multi_wakeup(state_->multi);
}

}  // namespace kestrune::platform
