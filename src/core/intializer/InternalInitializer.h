#pragma once

namespace kestrune {

// What the core half of the initializer offers once the components are in place.
class InternalInitializer {
 public:
  virtual ~InternalInitializer() = default;
  virtual void clearCookies() = 0;
  virtual void clearData() = 0;
  virtual bool isInitialized() = 0;
};

}  // namespace kestrune
