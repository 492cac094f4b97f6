/*
 * Fills the build constants once; the build must define the validation URL macro or compilation
 * stops.
 */
#include "kestrune/kestruneSDK/BuildConfig.h"

#ifndef KESTRUNE_TOKEN_VALIDATION_URL
#error "KESTRUNE_TOKEN_VALIDATION_URL must be set by the build"
#endif

namespace kestrune {

BuildConfig::BuildConfig() : configKeyName("kestrune"), configUrl(KESTRUNE_TOKEN_VALIDATION_URL) {}

const BuildConfig& BuildConfig::instance() {
  // Heap-made and never freed, so the constants outlive static destruction.
  static const BuildConfig* const config = new BuildConfig();
  return *config;
}

}  // namespace kestrune
