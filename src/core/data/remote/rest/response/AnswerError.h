#pragma once

#include <string>

#include "core/data/remote/rest/client/HttpResponse.h"
#include "core/utils/exception/Exception.h"

namespace kestrune {

// An answer with an error status, kept with its saved answer and body text. A status of 600 or
// more gets this kind itself; 300 to 599 get one of the three kinds derived from it.
class AnswerError : public Exception {
 public:
  AnswerError(HttpResponse response, std::string bodyText);

  const HttpResponse& response() const noexcept { return response_; }
  const std::string& bodyText() const noexcept { return bodyText_; }
  const std::string& messageText() const noexcept { return *message(); }

 protected:
  AnswerError(HttpResponse response, std::string bodyText, std::string message);

 private:
  HttpResponse response_;
  std::string bodyText_;
};

}  // namespace kestrune
