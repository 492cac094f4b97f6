#pragma once

// Marks the classes and functions that libkestrune.so exports; everything else is built hidden.
#define KESTRUNE_EXPORT __attribute__((visibility("default")))
