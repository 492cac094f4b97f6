#pragma once

namespace kestrune::test {

// AddressSanitizer's allocator (as shipped with this toolchain) takes no lock around fork(): a
// child forked while another thread is inside malloc waits for that lock for ever. Tests that
// fork a busy multithreaded process leave those forks out under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kForkOfABusyProcessIsUnsafe = true;
#else
inline constexpr bool kForkOfABusyProcessIsUnsafe = false;
#endif

}  // namespace kestrune::test
