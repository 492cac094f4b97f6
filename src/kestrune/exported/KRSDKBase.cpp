/*
 * Gives exported objects identity semantics by default. An object is equal only to itself, hashes
 * to its own address, and is described by its type name and address.
 */
#include <kestrune/KRSDKBase.h>

#include <cstdio>
#include <typeinfo>

#include "core/utils/exception/Exception.h"

KRSDKBase::~KRSDKBase() = default;

bool KRSDKBase::isEqual(const std::shared_ptr<const KRSDKBase>& object) const {
  // A null pointer, or any other object even with equal contents, gives false.
  return object.get() == this;
}

std::uint64_t KRSDKBase::hash() const { return reinterpret_cast<std::uintptr_t>(this); }

std::string KRSDKBase::description() const {
  const std::string name = kestrune::typeNameOf(typeid(*this));
  // Room for "0x", two hex digits per pointer byte and the terminator. snprintf truncates rather
  // than overruns.
  char address[2 + 2 * sizeof(void*) + 1];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + name + ": " + address + ">";
}
