#pragma once

namespace kestrune {

// The kit passes IOS, which switches the HTTP trace on.
enum class PlatformType { ANDROID = 0, IOS = 1 };

}  // namespace kestrune
