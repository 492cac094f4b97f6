/*
 * Defines the exported main-class utilities' destructor out of line, as the default.
 */
#include <kestrune/KRSDKCoreSDKMainClassUtils.h>

KRSDKCoreSDKMainClassUtils::~KRSDKCoreSDKMainClassUtils() = default;
