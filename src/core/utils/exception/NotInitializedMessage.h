#pragma once

namespace kestrune {

// What a host hears when it calls the kit before initialising it, from whichever layer noticed.
inline constexpr const char* kNotInitializedMessage =
    "Function was accessed before SDK initialization. Please call the initialize function first!";

}  // namespace kestrune
