/*
 * An error for status 500 to 599, whose message gives the method, the URL, the status text and the
 * quoted body text.
 */
#pragma once

#include "core/data/remote/rest/response/AnswerError.h"

namespace kestrune {

// A server error: status 500 to 599.
class ServerAnswerError : public AnswerError {
 public:
  ServerAnswerError(const HttpResponse& response, const std::string& bodyText)
      : AnswerError(response, bodyText,
                    "Server error(" + response.requestMethod() + " " + response.requestUrl() +
                        "): " + response.statusText() + ". Text: \"" + bodyText + "\"") {}
};

}  // namespace kestrune
