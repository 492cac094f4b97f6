/*
 * Defines the serializer base class's destructor out of line, as the default.
 */
#include <kestrune/KRSDKSerializer.h>

KRSDKSerializer::~KRSDKSerializer() = default;
