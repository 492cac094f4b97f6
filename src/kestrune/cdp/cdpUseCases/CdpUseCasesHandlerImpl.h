/*
 * Declares the handler that carries out the customer-data calls over four shared collaborators
 * fixed at construction: the API layer, the server configuration, the local customer-data store
 * and the cookie store. Each public call returns a flow of the answer's body text.
 */
#pragma once

#include <memory>

#include "core/data/local/cookies/Cookies.h"
#include "kestrune/cdp/cdpUseCases/CdpUseCasesHandler.h"
#include "kestrune/data/local/KestruneConfigs.h"
#include "kestrune/data/local/KestruneData.h"
#include "kestrune/data/remote/apis/CDPAPIs.h"

namespace kestrune {

class CdpUseCasesHandlerImpl : public CdpUseCasesHandler {
 public:
  CdpUseCasesHandlerImpl(std::shared_ptr<CDPAPIs> cdpAPIs, std::shared_ptr<KestruneConfigs> configs,
                         std::shared_ptr<KestruneData> kestruneData,
                         std::shared_ptr<Cookies> cookieStore);

  Flow<std::string> identCall(const std::vector<KRUser>& users) override;
  Flow<std::string> infoCall() override;
  Flow<std::string> infoPostCall(const OrderedMap<std::string, bool>& permissions,
                                 const std::string& notificationsName,
                                 std::int32_t notificationsVersion) override;
  Flow<std::string> trackCall(const OrderedMap<std::string, std::string>& events) override;

 private:
  using PathOf = const std::optional<std::string>& (KestruneParams::*)() const noexcept;
  // The configured base URL followed directly by the path that `path` reads.
  std::string getFullURL(PathOf path) const;

  // All four pointers are const and set once by the constructor. The handler shares them with the
  // lambdas of the flows it returns.
  const std::shared_ptr<CDPAPIs> cdpAPIs_;
  const std::shared_ptr<KestruneConfigs> configs_;
  const std::shared_ptr<KestruneData> kestruneData_;
  const std::shared_ptr<Cookies> cookieStore_;
};

}  // namespace kestrune
