#pragma once

#include <string>

#include "kestrune/data/models/KestruneParams.h"

namespace kestrune {

// The server configuration, as the JSON text the token validation handed over; kept in memory
// only, for the life of the process or until cleared.
class SDKConfigs {
 public:
  virtual ~SDKConfigs() = default;

  // True once a non-empty text is held.
  virtual bool hasServerConfig() const = 0;
  // The held text, decoded on the first access and kept decoded until cleared (a text that does
  // not decode throws the reader's exception on every access), or a configuration with an empty
  // base URL and no paths when none is held.
  virtual KestruneParams sdkConfigParams() const = 0;
  // Drops the held text, so that a later set is accepted again.
  virtual void clearConfigs() = 0;
  // Keeps json unless a configuration is already held; the empty text is ignored.
  virtual void set(const std::string& json) = 0;
};

}  // namespace kestrune
