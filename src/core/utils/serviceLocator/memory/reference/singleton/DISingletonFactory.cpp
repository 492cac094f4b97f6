/*
 * Wraps one instance in a shared factory whose every call returns that instance.
 */
#include "core/utils/serviceLocator/memory/reference/singleton/DISingletonFactory.h"

namespace kestrune {

SharedInitor DISingletonFactory::make(Instance instance) {
  return std::make_shared<const Initor>([instance = std::move(instance)] { return instance; });
}

}  // namespace kestrune
