#pragma once

#include <functional>
#include <type_traits>

#include "core/data/remote/rest/RestClientException.h"
#include "core/data/remote/rest/response/wrappers/Response.h"
#include "core/utils/coroutinesDispatcher/Flow.h"
#include "core/utils/coroutinesDispatcher/IosDispatchers.h"
#include "core/utils/coroutinesDispatcher/Suspend.h"
#include "core/utils/coroutinesDispatcher/TaskScope.h"

namespace kestrune {

// Turns a prepared request into asynchronous work: the request, its answer's conversion and the
// stream's side steps run on the main run loop; onSuccess and onFailure run on the main thread.
// execute returns at once on any thread, and every outcome reaches exactly one callback.
class RequestExecuter {
 public:
  using OnFailure = std::function<void(RestClientExceptionPtr)>;

  static RequestExecuter& instance();

  // Stream form: each item goes to onSuccess in order; a failure raised by the stream goes to
  // onFailure once and ends it. A failure thrown by onSuccess reaches onFailure in a later task.
  template <class T>
  void execute(const Flow<T>& stream, std::type_identity_t<std::function<void(const T&)>> onSuccess,
               OnFailure onFailure) const {
    stream.flowOn(requestDispatcher_)
        .catchError([onFailure](std::exception_ptr failure) {
          onFailure(RestClientException::fromThrowable(failure));
        })
        .onEach([onSuccess = std::move(onSuccess)](const T& item) { onSuccess(item); })
        .launchIn(getUIScope(onFailure));
  }

  // Call form: a Success goes to onSuccess whole; a Failure's transport error goes to onFailure
  // unchanged, so an HttpError stays an HttpError. A call that throws reaches onFailure as its
  // converted failure.
  template <class T>
  void execute(const Suspend<Response<T>>& call,
               std::type_identity_t<std::function<void(typename Response<T>::Success)>> onSuccess,
               OnFailure onFailure) const {
    TaskScope requestScope(requestDispatcher_, failureHandler(onFailure));
    requestScope.launch([this, call, onSuccess = std::move(onSuccess), onFailure, requestScope] {
      call.start(
          [this, onSuccess, onFailure](Response<T> response) {
            if (const auto* success = response.success()) {
              getUIScope(onFailure).launch([onSuccess, result = *success] { onSuccess(result); });
            } else {
              getUIScope(onFailure).launch(
                  [onFailure, error = response.failure()->exception()] { onFailure(error); });
            }
          },
          [requestScope](std::exception_ptr failure) { requestScope.fail(failure); });
    });
  }

  // A new scope on the main dispatcher whose uncaught failures reach onFailure.
  TaskScope getUIScope(OnFailure onFailure) const;

 private:
  RequestExecuter();
  // Hands an uncaught failure to onFailure in a new task of a new main-thread scope.
  static TaskScope::FailureHandler failureHandler(OnFailure onFailure);

  Dispatcher& requestDispatcher_;
};

}  // namespace kestrune
