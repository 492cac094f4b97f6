/*
 * Builds the base answer error. The public constructor writes a generic message with the URL, the
 * status text and the quoted body text; the derived kinds pass their own message.
 */
#include "core/data/remote/rest/response/AnswerError.h"

namespace kestrune {

AnswerError::AnswerError(HttpResponse response, std::string bodyText)
    : AnswerError(response, bodyText,
                  "Bad response: " + response.requestUrl() + " " + response.statusText() +
                      ". Text: \"" + bodyText + "\"") {}

AnswerError::AnswerError(HttpResponse response, std::string bodyText, std::string message)
    : Exception(std::move(message)),
      response_(std::move(response)),
      bodyText_(std::move(bodyText)) {}

}  // namespace kestrune
