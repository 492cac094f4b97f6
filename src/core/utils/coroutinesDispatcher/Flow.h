#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/utils/coroutinesDispatcher/Dispatcher.h"
#include "core/utils/coroutinesDispatcher/SharedFunction.h"
#include "core/utils/coroutinesDispatcher/Suspend.h"
#include "core/utils/coroutinesDispatcher/TaskScope.h"

namespace kestrune {

// A cold stream: its body runs anew on every collect. The body hands each item to onItem with a
// continuation and waits for that continuation before it emits again or ends, which keeps every
// step in stream order across dispatchers; it ends with exactly one onEnd (nullptr: completed).
//
// Failures never travel upstream: a throw from a downstream step ends the downstream collector
// with that failure and the upstream is simply never resumed. So a catch step sees only failures
// raised ahead of it.
template <class T>
class Flow {
 public:
  using Next = SharedFunction<void()>;
  // Copied into every step of the chain, so its callbacks are shared rather than copied.
  struct Collector {
    SharedFunction<void(T, Next)> onItem;
    SharedFunction<void(std::exception_ptr)> onEnd;
  };
  using Body = std::function<void(Collector)>;

  explicit Flow(Body body) : body_(std::make_shared<const Body>(std::move(body))) {}

  static Flow just(T item) {
    return Flow([item = std::move(item)](Collector down) {
      down.onItem(item, [down] { down.onEnd(nullptr); });
    });
  }

  static Flow fromSuspend(Suspend<T> operation) {
    return Flow([operation = std::move(operation)](Collector down) {
      operation.start(
          [down](T item) { down.onItem(std::move(item), [down] { down.onEnd(nullptr); }); },
          [down](std::exception_ptr failure) { down.onEnd(failure); });
    });
  }

  void collect(Collector downstream) const {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    Collector guarded;
    guarded.onEnd = [ended, onEnd = downstream.onEnd](std::exception_ptr failure) {
      if (!ended->exchange(true)) onEnd(failure);
    };
    guarded.onItem = [ended, downstream, end = guarded.onEnd](T item, Next next) {
      if (ended->load()) return;
      try {
        // Resuming runs the body's own code on the downstream's stack: its failures are the body's.
        downstream.onItem(std::move(item), [ended, next, end] {
          if (ended->load()) return;
          try {
            next();
          } catch (...) {
            end(std::current_exception());
          }
        });
      } catch (...) {
        end(std::current_exception());  // the downstream's own failure ends the downstream
      }
    };
    try {
      (*body_)(guarded);
    } catch (...) {
      if (ended->load()) throw;
      guarded.onEnd(std::current_exception());
    }
  }

  // Runs the body and everything upstream of this point on `upstream`; items and the end come
  // back to the dispatcher that collects (inline when none does).
  Flow flowOn(Dispatcher& upstream) const {
    return Flow([self = *this, target = &upstream](Collector down) {
      Dispatcher* back = Dispatcher::current();
      auto toDown = [back](std::function<void()> step) {
        if (back) {
          back->dispatch(std::move(step));
        } else {
          step();
        }
      };
      target->dispatch([self, down, toDown, target] {
        self.collect(Collector{[down, toDown, target](T item, Next next) {
                                 // Moved on, not copied: items may be whole answer bodies.
                                 toDown([down, item = std::move(item), next, target]() mutable {
                                   down.onItem(std::move(item),
                                               [next, target] { target->dispatch(next); });
                                 });
                               },
                               [down, toDown](std::exception_ptr failure) {
                                 toDown([down, failure] { down.onEnd(failure); });
                               }});
      });
    });
  }

  // On an upstream failure: handler(failure), then the stream completes. A throw from the
  // handler ends the stream with that failure.
  Flow catchError(std::function<void(std::exception_ptr)> handler) const {
    return Flow([self = *this, handler = std::move(handler)](Collector down) {
      self.collect(Collector{down.onItem, [down, handler](std::exception_ptr failure) {
                               if (failure) {
                                 try {
                                   handler(failure);
                                 } catch (...) {
                                   down.onEnd(std::current_exception());
                                   return;
                                 }
                               }
                               down.onEnd(nullptr);
                             }});
    });
  }

  Flow onEach(std::function<void(const T&)> step) const {
    return Flow([self = *this, step = std::move(step)](Collector down) {
      self.collect(Collector{[down, step](T item, Next next) {
                               step(item);
                               down.onItem(std::move(item), std::move(next));
                             },
                             down.onEnd});
    });
  }

  template <class F>
  auto map(F transform) const -> Flow<std::invoke_result_t<F, T>> {
    using R = std::invoke_result_t<F, T>;
    using Down = typename Flow<R>::Collector;
    return Flow<R>([self = *this, transform = std::move(transform)](Down down) {
      self.collect(Collector{[down, transform](T item, Next next) {
                               down.onItem(transform(std::move(item)), std::move(next));
                             },
                             down.onEnd});
    });
  }

  // For each item, collects the flow that f makes of it to its end before the next item.
  template <class F>
  auto flatMapConcat(F f) const -> std::invoke_result_t<F, T> {
    using Inner = std::invoke_result_t<F, T>;
    using Down = typename Inner::Collector;
    return Inner([self = *this, f = std::move(f)](Down down) {
      self.collect(Collector{
          [down, f](T item, Next next) {
            f(std::move(item)).collect(Down{down.onItem, [down, next](std::exception_ptr failure) {
                                              if (failure) {
                                                down.onEnd(failure);
                                              } else {
                                                next();
                                              }
                                            }});
          },
          down.onEnd});
    });
  }

  // Collects the stream in a new task of scope; a failure that reaches the end goes to the
  // scope's failure handler.
  void launchIn(const TaskScope& scope) const {
    scope.launch([self = *this, scope] {
      self.collect(Collector{[](T, Next next) { next(); },
                             [scope](std::exception_ptr failure) {
                               if (failure) scope.fail(failure);
                             }});
    });
  }

 private:
  std::shared_ptr<const Body> body_;
};

}  // namespace kestrune
