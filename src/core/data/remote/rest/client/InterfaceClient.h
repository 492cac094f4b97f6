#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/data/remote/rest/client/ConverterFactory.h"
#include "core/data/remote/rest/client/HttpClient.h"
#include "core/data/remote/rest/client/RequestDescription.h"
#include "core/utils/exception/IllegalStateException.h"

namespace kestrune {

// Runs the endpoint implementations' requests on the HTTP client and turns the answers into the
// declared result types through the first converter factory that accepts them.
class InterfaceClient {
 public:
  InterfaceClient(std::string baseUrl, std::shared_ptr<const HttpClient> httpClient,
                  std::vector<std::shared_ptr<const ConverterFactory>> converterFactories);

  const std::string& baseUrl() const noexcept { return baseUrl_; }
  const std::shared_ptr<const HttpClient>& httpClient() const noexcept { return httpClient_; }
  const std::vector<std::shared_ptr<const ConverterFactory>>& converterFactories() const noexcept {
    return converterFactories_;
  }

  // An operation that returns at once, such as a cold stream: nothing is sent until the result
  // is used.
  template <class R>
  R request(RequestDescription description) const {
    const auto converter = responseConverterFor(TypeData::of<R>());
    return ConvertedResult<R>::from(converter->convert(perform(std::move(description))));
  }

  // A suspending operation: a failure to get an answer at all fails the operation; the answer
  // itself goes to the converter.
  template <class R>
  Suspend<R> suspendRequest(RequestDescription description) const {
    const auto converter = suspendResponseConverterFor(TypeData::of<R>());
    return perform(std::move(description))
        .flatThen(
            [converter](HttpResponse response) { return converter->convert(std::move(response)); })
        .then([](std::any result) { return ConvertedResult<R>::from(std::move(result)); });
  }

  // The request on the HTTP client, sent each time the operation starts.
  Suspend<HttpResponse> perform(RequestDescription description) const;

 private:
  std::shared_ptr<const ConverterFactory::ResponseConverter> responseConverterFor(
      const TypeData& type) const;
  std::shared_ptr<const ConverterFactory::SuspendResponseConverter> suspendResponseConverterFor(
      const TypeData& type) const;

  std::string baseUrl_;
  std::shared_ptr<const HttpClient> httpClient_;
  std::vector<std::shared_ptr<const ConverterFactory>> converterFactories_;
};

}  // namespace kestrune
