#include "core/data/remote/rest/RequestExecuter.h"

namespace kestrune {

RequestExecuter& RequestExecuter::instance() {
  static auto* executer = new RequestExecuter();  // leaked: executions may outlive static teardown
  return *executer;
}

RequestExecuter::RequestExecuter()
    : requestDispatcher_(CoroutinesDispatcher::instance().looperDispatcher) {}

TaskScope RequestExecuter::getUIScope(OnFailure onFailure) const {
  return TaskScope(CoroutinesDispatcher::instance().mainDispatcher,
                   failureHandler(std::move(onFailure)));
}

TaskScope::FailureHandler RequestExecuter::failureHandler(OnFailure onFailure) {
  return [onFailure = std::move(onFailure)](std::exception_ptr failure) {
    // A scope of its own, without a handler: a second failure of onFailure is not caught here.
    TaskScope(CoroutinesDispatcher::instance().mainDispatcher).launch([onFailure, failure] {
      onFailure(RestClientException::fromThrowable(failure));
    });
  };
}

}  // namespace kestrune
