#pragma once

#include <kestrune/Export.h>

#include <cstdint>
#include <memory>
#include <string>

// The root of every exported class. Instances are shared objects: hold them in std::shared_ptr,
// and what you pass into the kit is the very object the kit uses. Copying is not allowed, since a
// copy would stand for a second kit object.
class KESTRUNE_EXPORT KRSDKBase {
 public:
  virtual ~KRSDKBase();
  KRSDKBase(const KRSDKBase&) = delete;
  KRSDKBase& operator=(const KRSDKBase&) = delete;

  // True when `object` is this very instance; classes with value records compare their records.
  virtual bool isEqual(const std::shared_ptr<const KRSDKBase>& object) const;
  // The instance's address; classes with value records hash their records.
  virtual std::uint64_t hash() const;
  // "<ClassName: 0x...>"; classes with value records give the record's text form.
  virtual std::string description() const;

 protected:
  KRSDKBase() = default;
};
