#pragma once

#include <kestrune/Export.h>
#include <kestrune/KRSDKError.h>

#include <any>
#include <functional>

// The kit's failure wrappers as an interface, which a host class may implement too. On failure
// the result is false or empty and the error is stored when `error` is not null; on success
// `error` is left untouched.
class KESTRUNE_EXPORT KRSDKCoreSDKMainClassUtils {
 public:
  // A function returning a value; an empty std::any stands for no value.
  using ValueFunction = std::function<std::any()>;
  using VoidFunction = std::function<void()>;
  using ErrorCallback = std::function<void(const KRSDKError&)>;

  virtual ~KRSDKCoreSDKMainClassUtils();

  // Runs `function` and returns its result; empty on failure.
  virtual std::any tryOrReThrowAndReturnErrorFunction(KRSDKError* error,
                                                      ValueFunction function) = 0;
  // Runs `function`; true when it returned.
  virtual bool tryOrReThrowAndReturnErrorFunction_(KRSDKError* error, VoidFunction function) = 0;
  // Runs `function`; a failure goes to `errorCallback` on this thread before the call returns.
  virtual void tryOrThrowFunction(VoidFunction function, ErrorCallback errorCallback) = 0;

 protected:
  KRSDKCoreSDKMainClassUtils() = default;
  KRSDKCoreSDKMainClassUtils(const KRSDKCoreSDKMainClassUtils&) = default;
  KRSDKCoreSDKMainClassUtils& operator=(const KRSDKCoreSDKMainClassUtils&) = default;
};
