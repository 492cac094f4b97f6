/*
 * Installs a server handler that blocks each request under "/held" on a shared gate until
 * release() names its target or releaseAll() opens the gate for all; the destructor opens it, so
 * no server thread stays blocked.
 */
#include "support/HeldAnswers.h"

#include <utility>

namespace kestrune::test {

HeldAnswers::HeldAnswers(TestServer& server, TestServer::Handler others) {
  // The handler keeps its own copy of the shared pointer, so the gate outlives this object while a
  // request still waits.
  server.setHandler([gate = gate_, others = std::move(others)](const RecordedRequest& request) {
    if (request.target.starts_with("/held")) {
      std::unique_lock lock(gate->mutex);
      gate->changed.wait(lock, [&] { return gate->all || gate->released.count(request.target); });
    } else if (others) {
      return others(request);
    }
    return ScriptedResponse{.body = request.target};
  });
}

HeldAnswers::~HeldAnswers() { releaseAll(); }

void HeldAnswers::release(const std::string& target) {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->released.insert(target);
  }
  gate_->changed.notify_all();
}

void HeldAnswers::releaseAll() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->all = true;
  }
  gate_->changed.notify_all();
}

}  // namespace kestrune::test
