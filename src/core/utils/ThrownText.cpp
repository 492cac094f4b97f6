/*
 * Rethrows a stored failure to inspect it by type: std::exception objects yield their message,
 * anything else yields nothing or a name.
 */
#include "core/utils/ThrownText.h"

#include <cxxabi.h>

#include "core/utils/exception/Exception.h"

namespace kestrune {

std::optional<std::string> thrownMessage(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& exception) {
    return messageOf(exception);
  } catch (...) {
    return std::nullopt;
  }
}

std::string thrownText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& exception) {
    if (auto message = messageOf(exception)) return *message;
    return stackTraceTextOf(exception);
  } catch (...) {
    // Inside catch(...) the runtime still reports the active object's type, naming even
    // non-exception throws.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? typeNameOf(*type) : "unknown failure";
  }
}

}  // namespace kestrune
