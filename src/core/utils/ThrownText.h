#pragma once

#include <exception>
#include <optional>
#include <string>

namespace kestrune {

// The message of any thrown object: an exception's message, or none (also for an object that is
// not an exception).
std::optional<std::string> thrownMessage(std::exception_ptr failure);

// The text that stands for any thrown object: its message, else its stack-trace text (its type's
// name first).
std::string thrownText(std::exception_ptr failure);

}  // namespace kestrune
