/*
 * Settles the members that Kestrune and InternalInitializerImpl both declare by forwarding each to
 * the initializer's version, and supplies the product's build constants as the config key name and
 * URL.
 */
#include "kestrune/kestrune/CommonKestruneImpl.h"

#include "kestrune/kestruneSDK/BuildConfig.h"

namespace kestrune {

void CommonKestruneImpl::clearCookies() { InternalInitializerImpl::clearCookies(); }

void CommonKestruneImpl::clearData() { InternalInitializerImpl::clearData(); }

bool CommonKestruneImpl::isInitialized() { return InternalInitializerImpl::isInitialized(); }

std::string CommonKestruneImpl::getConfigKeyName() { return BuildConfig::instance().configKeyName; }

std::string CommonKestruneImpl::getConfigURL() { return BuildConfig::instance().configUrl; }

}  // namespace kestrune
