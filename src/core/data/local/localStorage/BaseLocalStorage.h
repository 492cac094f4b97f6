#pragma once

namespace kestrune {

// Whatever the kit stores that can be erased as a whole.
class BaseLocalStorage {
 public:
  virtual ~BaseLocalStorage() = default;
  virtual void clear() = 0;
};

}  // namespace kestrune
