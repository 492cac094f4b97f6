#pragma once

#include <kestrune/KRSDKError.h>

#include <any>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace kestrune {

// The wrappers the facade puts around its operations. No state; every operation has a default
// body, and an implementer may replace them (a host object adopting the exported protocol).
class SDKMainClassUtils {
 public:
  using ValueFunction = std::function<std::any()>;
  using VoidFunction = std::function<void()>;
  using ErrorCallback = std::function<void(const KRSDKError&)>;

  virtual ~SDKMainClassUtils() = default;

  // Runs function and returns its result. An unknown dependency becomes the not-initialised
  // failure; every other failure, of either kind, passes unchanged.
  virtual std::any tryOrReThrow(const ValueFunction& function);
  virtual void tryOrReThrow(const VoidFunction& function);
  // Runs function; a failure of the exception kind goes to errorCallback (on this thread, before
  // the call returns) as the error object for failure blocks. A failure of the error kind passes.
  virtual void tryOrThrow(const VoidFunction& function, const ErrorCallback& errorCallback);

  // The value form for a function of any result type, through the value slot above.
  template <class F>
  requires(!std::is_void_v<std::invoke_result_t<F&>> &&
           !std::same_as<std::remove_cvref_t<F>, ValueFunction>)
      std::invoke_result_t<F&> tryOrReThrow(F function) {
    using Result = std::invoke_result_t<F&>;
    std::any result =
        tryOrReThrow(ValueFunction([&function]() -> std::any { return std::any(function()); }));
    return std::any_cast<Result>(std::move(result));
  }
};

}  // namespace kestrune
