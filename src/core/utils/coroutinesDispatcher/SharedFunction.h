#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrune {

template <class Signature>
class SharedFunction;

// A callable whose copies share one immutable target. Stream steps capture their downstream's
// callbacks by value, level upon level; with plain std::function every copy of a step would copy
// the whole chain below it.
template <class R, class... Args>
class SharedFunction<R(Args...)> {
 public:
  SharedFunction() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, SharedFunction> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  SharedFunction(F function)  // NOLINT(google-explicit-constructor): used as a callback type
      : target_(std::make_shared<const std::function<R(Args...)>>(std::move(function))) {}

  R operator()(Args... args) const {
    if (!target_) throw std::bad_function_call();
    return (*target_)(std::forward<Args>(args)...);
  }
  explicit operator bool() const noexcept { return target_ && *target_; }

 private:
  std::shared_ptr<const std::function<R(Args...)>> target_;
};

}  // namespace kestrune
