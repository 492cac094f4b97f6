#pragma once

namespace kestrune::test {

// The sanitizers' allocators (as shipped with this toolchain) take no lock around fork(): a child
// forked while another thread is inside malloc waits for that lock for ever. ThreadSanitizer also
// ends a child of a multithreaded process that starts a thread. Tests that fork a busy
// multithreaded process leave those forks out under either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kForkOfABusyProcessIsUnsafe = true;
#else
inline constexpr bool kForkOfABusyProcessIsUnsafe = false;
#endif

}  // namespace kestrune::test
