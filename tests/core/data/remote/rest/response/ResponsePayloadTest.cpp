/*
 * Checks the JSON form of a response payload. Encoding writes status code, headers, cookies, HTTP
 * method and data in declaration order, and decoding that text gives back an equal payload.
 * Decoding text that lacks required members throws an error that names each missing one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/data/remote/rest/response/wrappers/ResponsePayload.h"
#include "core/data/remote/rest/response/wrappers/ResponsePayloadSerializer.h"
#include "core/utils/json/Json.h"

namespace kestrune {
namespace {

// One reader is shared by both tests. It ignores unknown keys, so the "other" key below is skipped
// and the missing members are the only error left.
const Json kReader(JsonSettings{.ignoreUnknownKeys = true});

TEST(ResponsePayloadJson, roundTripsWithMembersInFieldOrder) {
  const ResponsePayload payload(200, {{"B", "2"}, {"A", "1"}}, {Cookie("umdid", "x", "null")},
                                "GET", "{\"k\":1}");
  const std::string text = kReader.encodeToString(ResponsePayload::serializer(), payload);
  // Headers keep insertion order, B before A, rather than sorted order. The data string is written
  // escaped, not as nested JSON.
  EXPECT_EQ(text, R"({"statusCode":200,"headers":{"B":"2","A":"1"},"cookies":[{"key":"umdid",)"
                  R"("value":"x","expiresIn":"null"}],"httpMethod":"GET","data":"{\"k\":1}"})");
  EXPECT_EQ(kReader.decodeFromString(ResponsePayload::serializer(), text), payload);
  EXPECT_EQ(ResponsePayload::serializer().descriptor().serialName(),
            "com.mirelta.kestrune.core.data.remote.rest.response.wrappers.ResponsePayload");
}

TEST(ResponsePayloadJson, everyMemberIsRequired) {
  try {
    kReader.decodeFromString(ResponsePayload::serializer(),
                             R"({"statusCode":204,"other":1,"data":""})");
    ADD_FAILURE() << "decoded a payload without its members";
  } catch (const std::exception& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Fields [headers, cookies, httpMethod] are required for type with serial name "
              "'com.mirelta.kestrune.core.data.remote.rest.response.wrappers.ResponsePayload', "
              "but they were missing at path: $");
  }
}

}  // namespace
}  // namespace kestrune
