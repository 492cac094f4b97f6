/*
 * Prepares and sends each request: request settles the headers, writes a JSON or form body with
 * its own Content-Type and passes a platform request to the engine. When a trace logger is set, it
 * wraps the engine's operation so that the request, the answer or the failure is traced as it
 * happens. The local helpers match header names with letter case ignored.
 */
#include "core/data/remote/rest/client/HttpClient.h"

#include <algorithm>

#include "core/data/remote/rest/client/HeaderText.h"
#include "core/data/remote/rest/client/HttpTrace.h"
#include "core/data/remote/rest/client/UrlEncoding.h"
#include "core/utils/exception/Exception.h"

namespace kestrune {

using headerText::equalsIgnoringCase;

namespace {

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
}

void removeHeader(HttpHeaders& headers, std::string_view name) {
  std::erase_if(headers,
                [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
}

// The JSON is written with four-space indentation and with ensure_ascii off, so non-ASCII text
// goes out as UTF-8 rather than escaped.
std::optional<HttpTrace::OutgoingBody> bodyOf(const HttpRequestData& request) {
  if (const auto* json = std::get_if<nlohmann::ordered_json>(&request.body)) {
    // Invalid UTF-8 in a host's text is written as U+FFFD instead of failing the request.
    return HttpTrace::OutgoingBody{
        "application/json",
        json->dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  }
  if (const auto* form = std::get_if<FormFields>(&request.body)) {
    return HttpTrace::OutgoingBody{"application/x-www-form-urlencoded; charset=UTF-8",
                                   urlEncoding::form(*form)};
  }
  return std::nullopt;
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& exception) {
    return stackTraceTextOf(exception);
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

HttpClient::HttpClient(std::shared_ptr<const HttpClientEngine> engine, HttpClientSettings settings)
    : engine_(std::move(engine)), settings_(std::move(settings)) {}

Suspend<HttpResponse> HttpClient::request(HttpRequestData request) const {
  auto body = bodyOf(request);
  HttpHeaders headers = std::move(request.headers);
  // Room for the headers added below, so that they do not move the list again and again.
  headers.reserve(headers.size() + 4);
  // The caller's Content-Type goes only when the client writes a body; the body's type is appended
  // to the wire headers later, so it is not among the headers given to the trace.
  if (body) removeHeader(headers, "Content-Type");
  // Another Accept value, say text/html, stays and gets application/json added beside it; only
  // that exact value, already present, prevents the addition.
  const bool acceptsJson = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
    return equalsIgnoringCase(header.first, "Accept") && header.second == "application/json";
  });
  if (!acceptsJson) headers.emplace_back("Accept", "application/json");
  if (!hasHeader(headers, "Accept-Charset")) headers.emplace_back("Accept-Charset", "UTF-8");
  // Any User-Agent the caller set is replaced by the one in the settings.
  removeHeader(headers, "User-Agent");
  headers.emplace_back("User-Agent", settings_.userAgent);

  // The trace text is made only for a client that writes one.
  const auto& trace = settings_.traceLogger;
  std::string requestTrace =
      trace ? HttpTrace::request(request.url, request.method, headers, body) : std::string();
  // The URL is copied before the request's URL is moved into the wire request, for use by the
  // failure trace; it is left empty without a logger.
  const std::string url = trace ? request.url : std::string();
  platform::UrlRequest wire{.method = std::move(request.method),
                            .url = std::move(request.url),
                            .headers = std::move(headers),
                            .body = std::nullopt,
                            .timeout = settings_.requestTimeout};
  if (body) {
    wire.headers.emplace_back("Content-Type", body->contentType);
    wire.body = std::move(body->text);
  }

  // Nothing is written or sent before the operation starts.
  auto exchange = engine_->execute(std::move(wire));
  if (!trace) return exchange;
  // The request is traced only once the operation starts, and each answer or failure is traced
  // before it is passed on.
  return Suspend<HttpResponse>(
      [exchange, trace, url, requestTrace = std::move(requestTrace)](
          Suspend<HttpResponse>::Resume resume, Suspend<HttpResponse>::Fail fail) {
        trace(requestTrace);
        exchange.start(
            [trace, resume](HttpResponse response) {
              trace(HttpTrace::response(response));
              resume(std::move(response));
            },
            [trace, fail, url](std::exception_ptr failure) {
              trace(HttpTrace::failedRequest(url, describe(failure)));
              fail(failure);
            });
      });
}

}  // namespace kestrune
