/*
 * Connects endpoint request descriptions to the shared HTTP client. perform appends the query
 * parameters and hands the request over. The two lookups go through the factories in list order
 * and return the first converter offered for a result type. The header templates call a lookup
 * before perform, so an unsupported type throws before any request is built.
 */
#include "core/data/remote/rest/client/InterfaceClient.h"

#include "core/data/remote/rest/client/UrlEncoding.h"

namespace kestrune {

InterfaceClient::InterfaceClient(
    std::string baseUrl, std::shared_ptr<const HttpClient> httpClient,
    std::vector<std::shared_ptr<const ConverterFactory>> converterFactories)
    : baseUrl_(std::move(baseUrl)),
      httpClient_(std::move(httpClient)),
      converterFactories_(std::move(converterFactories)) {}

Suspend<HttpResponse> InterfaceClient::perform(RequestDescription description) const {
  std::string url = std::move(description.url);
  for (const auto& [name, value] : description.queryParameters) {
    // A parameter without a value is left out entirely, not sent as a bare name.
    if (!value) continue;
    // A URL that already has "?" gets "&": "/a?x=1" with ("y", "b c") becomes "/a?x=1&y=b+c".
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += urlEncoding::queryName(name) + "=" + urlEncoding::queryValue(*value);
  }
  return httpClient_->request(HttpRequestData{.method = std::move(description.method),
                                              .url = std::move(url),
                                              .headers = std::move(description.headers),
                                              .body = std::move(description.body)});
}

std::shared_ptr<const ConverterFactory::ResponseConverter> InterfaceClient::responseConverterFor(
    const TypeData& type) const {
  for (const auto& factory : converterFactories_) {
    // A factory declines by returning null, and later factories are asked only when every earlier
    // one has declined.
    if (auto converter = factory->responseConverter(type, *this)) return converter;
  }
  // type_index::name is implementation-defined, so the text may be a mangled name.
  throw IllegalStateException(std::string("No response converter for ") + type.type().name());
}

std::shared_ptr<const ConverterFactory::SuspendResponseConverter>
InterfaceClient::suspendResponseConverterFor(const TypeData& type) const {
  for (const auto& factory : converterFactories_) {
    if (auto converter = factory->suspendResponseConverter(type, *this)) return converter;
  }
  throw IllegalStateException(std::string("No suspend response converter for ") +
                              type.type().name());
}

}  // namespace kestrune
