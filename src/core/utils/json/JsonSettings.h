#pragma once

// The settings of one JSON reader and writer.

namespace kestrune {

struct JsonSettings {
  // Skip members a record does not declare instead of failing.
  bool ignoreUnknownKeys = false;
  // Write absent optional members as null instead of leaving them out.
  bool encodeDefaults = false;
  // Indented output instead of compact text.
  bool prettyPrint = false;
};

}  // namespace kestrune
