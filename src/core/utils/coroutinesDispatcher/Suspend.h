#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/utils/coroutinesDispatcher/Dispatcher.h"

namespace kestrune {

// A one-shot asynchronous operation that completes with a T or a failure: the kit's stand-in for a
// suspending call. Nothing runs until start(); every start runs the operation anew.
template <class T>
class Suspend {
 public:
  using Resume = std::function<void(T)>;
  using Fail = std::function<void(std::exception_ptr)>;
  using Start = std::function<void(Resume, Fail)>;

  explicit Suspend(Start start) : start_(std::make_shared<const Start>(std::move(start))) {}

  static Suspend value(T result) {
    return Suspend([result = std::move(result)](Resume resume, Fail) { resume(result); });
  }
  static Suspend failure(std::exception_ptr failure) {
    return Suspend([failure](Resume, Fail fail) { fail(failure); });
  }

  // Exactly one of resume and fail is called, once, possibly before start returns. A throw from
  // the operation becomes a failure; a throw from resume or fail is the caller's own and passes on.
  void start(Resume resume, Fail fail) const {
    // Both ends share one record, so handing them to the operation copies neither callback.
    struct Once {
      Once(Resume r, Fail f) : resume(std::move(r)), fail(std::move(f)) {}
      void resumeOnce(T result) {
        if (!done.exchange(true)) resume(std::move(result));
      }
      void failOnce(std::exception_ptr failure) {
        if (!done.exchange(true)) fail(failure);
      }
      std::atomic<bool> done{false};
      const Resume resume;
      const Fail fail;
    };
    auto once = std::make_shared<Once>(std::move(resume), std::move(fail));
    Resume onceResume = [once](T result) { once->resumeOnce(std::move(result)); };
    Fail onceFail = [once](std::exception_ptr failure) { once->failOnce(failure); };
    try {
      (*start_)(std::move(onceResume), std::move(onceFail));
    } catch (...) {
      if (once->done.load()) throw;
      once->failOnce(std::current_exception());
    }
  }

  // f: T -> R; a throw from f becomes the failure.
  template <class F>
  auto then(F f) const -> Suspend<std::invoke_result_t<F, T>> {
    using R = std::invoke_result_t<F, T>;
    return Suspend<R>([self = *this, f = std::move(f)](typename Suspend<R>::Resume resume,
                                                       typename Suspend<R>::Fail fail) {
      self.start(
          [f, resume, fail](T result) {
            std::optional<R> mapped;
            try {
              mapped.emplace(f(std::move(result)));
            } catch (...) {
              fail(std::current_exception());
              return;
            }
            resume(std::move(*mapped));
          },
          fail);
    });
  }

  // f: T -> Suspend<R>; runs the next operation once this one completes.
  template <class F>
  auto flatThen(F f) const -> std::invoke_result_t<F, T> {
    using Next = std::invoke_result_t<F, T>;
    return Next(
        [self = *this, f = std::move(f)](typename Next::Resume resume, typename Next::Fail fail) {
          self.start(
              [f, resume, fail](T result) {
                std::optional<Next> next;
                try {
                  next.emplace(f(std::move(result)));
                } catch (...) {
                  fail(std::current_exception());
                  return;
                }
                next->start(resume, fail);
              },
              fail);
        });
  }

 private:
  std::shared_ptr<const Start> start_;
};

// Completes on the dispatcher that started the operation (inline when none did), the way a
// suspended call resumes where it was suspended: completions that arrive on an engine thread come
// back to the kit's own thread before anything else looks at them.
template <class T>
Suspend<T> resumeOnCaller(Suspend<T> operation) {
  using S = Suspend<T>;
  return S([operation = std::move(operation)](typename S::Resume resume, typename S::Fail fail) {
    Dispatcher* caller = Dispatcher::current();
    if (caller == nullptr) {
      operation.start(std::move(resume), std::move(fail));
      return;
    }
    operation.start(
        [caller, resume](T result) {
          caller->dispatch([resume, result = std::move(result)] { resume(result); });
        },
        [caller, fail](std::exception_ptr failure) {
          caller->dispatch([fail, failure] { fail(failure); });
        });
  });
}

}  // namespace kestrune
