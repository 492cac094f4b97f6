/*
 * Forwards every registration and resolution to the container's Resolver, filling in a default
 * scope and turning class names into type keys. register_ defaults to Graph and registerSingle to
 * Singleton, and an explicit scope overrides either.
 */
#include "core/utils/serviceLocator/container/DIContainer.h"

#include "core/utils/serviceLocator/utils/createType.h"

namespace kestrune {

void DIContainer::register_(const TypeKey& type, std::optional<ScopeType> scopeType,
                            Initor initor) {
  resolver_.register_(type, scopeType.value_or(ScopeType::Graph), std::move(initor));
}

void DIContainer::registerSingle(const TypeKey& type, std::optional<ScopeType> scopeType,
                                 Initor initor) {
  resolver_.register_(type, scopeType.value_or(ScopeType::Singleton), std::move(initor));
}

Instance DIContainer::resolve(const TypeKey& type) { return resolver_.resolve(type); }

void DIContainer::register_(const std::optional<std::string>& className,
                            std::optional<ScopeType> scopeType, Initor initor) {
  // A name that createType rejects, including an absent one, registers nothing and raises no
  // error.
  if (auto type = createType(className)) register_(*type, scopeType, std::move(initor));
}

Instance DIContainer::resolve(const std::optional<std::string>& className) {
  auto type = createType(className);
  // A rejected name resolves to null, the same answer as an unregistered type.
  return type ? resolve(*type) : nullptr;
}

}  // namespace kestrune
