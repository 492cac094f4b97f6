/*
 * Holds a serial name and its list of elements, both moved in at construction; the destructor is
 * the default.
 */
#include <kestrune/KRSDKSerialDescriptor.h>

KRSDKSerialDescriptor::KRSDKSerialDescriptor(std::string serialName, std::vector<Element> elements)
    : serialName_(std::move(serialName)), elements_(std::move(elements)) {}

KRSDKSerialDescriptor::~KRSDKSerialDescriptor() = default;
