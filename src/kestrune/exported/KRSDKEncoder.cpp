/*
 * Defines the exported encoder's constructor and destructor, both as the defaults.
 */
#include <kestrune/KRSDKEncoder.h>

KRSDKEncoder::KRSDKEncoder() = default;

KRSDKEncoder::~KRSDKEncoder() = default;
