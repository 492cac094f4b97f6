/*
 * Stores the given text by moving it in; the destructor is the default.
 */
#include <kestrune/KRSDKDecoder.h>

KRSDKDecoder::KRSDKDecoder(std::string text) : text_(std::move(text)) {}

KRSDKDecoder::~KRSDKDecoder() = default;
