/*
 * An error for status 300 to 399, whose message gives the method and URL, then the status text and
 * the body text in quotes.
 */
#pragma once

#include "core/data/remote/rest/response/AnswerError.h"

namespace kestrune {

// A redirect that was not followed: status 300 to 399.
class RedirectAnswerError : public AnswerError {
 public:
  RedirectAnswerError(const HttpResponse& response, const std::string& bodyText)
      : AnswerError(response, bodyText,
                    "Unhandled redirect: " + response.requestMethod() + " " +
                        response.requestUrl() + ". Status: " + response.statusText() +
                        ". Text: \"" + bodyText + "\"") {}
};

}  // namespace kestrune
