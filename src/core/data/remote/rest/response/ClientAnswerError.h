/*
 * An error for status 400 to 499, whose message gives the method, the URL, the status text and the
 * body text in quotes.
 */
#pragma once

#include "core/data/remote/rest/response/AnswerError.h"

namespace kestrune {

// An invalid client request: status 400 to 499.
class ClientAnswerError : public AnswerError {
 public:
  ClientAnswerError(const HttpResponse& response, const std::string& bodyText)
      : AnswerError(response, bodyText,
                    "Client request(" + response.requestMethod() + " " + response.requestUrl() +
                        ") invalid: " + response.statusText() + ". Text: \"" + bodyText + "\"") {}
};

}  // namespace kestrune
