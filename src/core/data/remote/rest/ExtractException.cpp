/*
 * Turns a failure from the REST client into a plain Exception with a message for the host, by
 * rethrowing it and matching its type.
 */
#include "core/data/remote/rest/ExtractException.h"

#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/utils/exception/NotInitializedMessage.h"
#include "core/utils/serviceLocator/UnRegisteredDependencyException.h"

namespace kestrune {

std::exception_ptr extractExceptionFromRestClientExceptionOrReturnException(
    std::exception_ptr exception) {
  try {
    // The catches are tried in order, so an exception matching more than one type takes the first
    // mapping. For example, an HttpError with status 404 and message "Not Found" becomes "404 Not
    // Found".
    std::rethrow_exception(exception);
  } catch (const HttpError& error) {
    return std::make_exception_ptr(
        Exception(std::to_string(error.statusCode()) + " " + error.messageText()));
  } catch (const GenericError& error) {
    return std::make_exception_ptr(Exception(error.messageText()));
  } catch (const UnRegisteredDependencyException&) {
    return std::make_exception_ptr(Exception(std::string(kNotInitializedMessage)));
  } catch (...) {
    return exception;
  }
}

}  // namespace kestrune
