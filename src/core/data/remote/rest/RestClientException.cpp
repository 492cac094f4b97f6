/*
 * Turns any caught failure into the transport's error object. fromThrowable rethrows the
 * exception_ptr to sort it by type: a RestClientException is handed back as that object, bad_alloc
 * and objects that are not a std::exception become a GenericError, and any other std::exception
 * goes on to fromException. There the three answer-error kinds become an HttpError through
 * httpErrorOf, and everything else becomes a GenericError with the first text found.
 */
#include "core/data/remote/rest/RestClientException.h"

#include <cxxabi.h>

#include <typeinfo>

#include "core/data/remote/rest/GenericError.h"
#include "core/data/remote/rest/HttpError.h"
#include "core/data/remote/rest/response/ClientAnswerError.h"
#include "core/data/remote/rest/response/RedirectAnswerError.h"
#include "core/data/remote/rest/response/ServerAnswerError.h"
#include "core/utils/exception/Exception.h"

namespace kestrune {

namespace {

RestClientExceptionPtr httpErrorOf(const AnswerError& error) {
  // Names are grouped as the client sees them (letter case ignored); the last value wins.
  OrderedMap<std::string, std::string> headers;
  for (const auto& [name, values] : error.response().groupedHeaders()) {
    for (const auto& value : values) headers[name] = value;
  }
  return std::make_shared<HttpError>(error.messageText(), std::move(headers),
                                     error.response().requestMethod(),
                                     error.response().statusCode());
}

// Gives nullopt both for no cause and for a cause that is not a std::exception.
std::optional<std::string> causeMessage(const std::exception_ptr& cause) {
  if (!cause) return std::nullopt;
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& failure) {
    return messageOf(failure);
  } catch (...) {
    return std::nullopt;
  }
}

// Stands for the stack-trace text of a thrown object that is not an exception: its type's name.
std::string thrownTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown failure";
  return typeNameOf(*type);
}

}  // namespace

RestClientExceptionPtr RestClientException::fromException(const std::exception& exception) {
  if (const auto* server = dynamic_cast<const ServerAnswerError*>(&exception)) {
    return httpErrorOf(*server);
  }
  if (const auto* redirect = dynamic_cast<const RedirectAnswerError*>(&exception)) {
    return httpErrorOf(*redirect);
  }
  if (const auto* client = dynamic_cast<const ClientAnswerError*>(&exception)) {
    return httpErrorOf(*client);
  }
  // The failure's own message wins; an Exception's cause is consulted only when there is none, and
  // the stack-trace text comes last.
  if (auto message = messageOf(exception)) return std::make_shared<GenericError>(*message);
  const auto* own = dynamic_cast<const Exception*>(&exception);
  if (auto fromCause = own ? causeMessage(own->cause()) : std::nullopt) {
    return std::make_shared<GenericError>(*fromCause);
  }
  return std::make_shared<GenericError>(stackTraceTextOf(exception));
}

RestClientExceptionPtr RestClientException::fromThrowable(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RestClientException& known) {
    // Shares ownership of the thrown object itself, so the caller sees that very object.
    auto keeper = std::make_shared<std::exception_ptr>(failure);
    // The aliasing constructor points at the caught object while owning a copy of the
    // exception_ptr, which keeps that object alive as long as the result lives.
    return RestClientExceptionPtr(keeper, &known);
  } catch (const std::bad_alloc& error) {
    return std::make_shared<GenericError>(stackTraceTextOf(error));
  } catch (const std::exception& exception) {
    return fromException(exception);
  } catch (...) {
    return std::make_shared<GenericError>(thrownTypeName());
  }
}

}  // namespace kestrune
