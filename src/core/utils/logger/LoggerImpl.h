/*
 * Declares the Logger that writes to standard output with a prefix and an on/off switch fixed at
 * construction. The static helpers do the re-indenting and the single-write output.
 */
#pragma once

#include <string>

#include "core/utils/logger/Logger.h"

namespace kestrune {

class LoggerImpl : public Logger {
 public:
  LoggerImpl(std::string prefix, bool enabled);

  void log(const std::string& message) override;
  void log(const std::string& tag, const std::string& message) override;
  void prettyPrint(const std::string& text) override;

  const std::string& prefix() const noexcept { return prefix_; }
  bool enabled() const noexcept override { return enabled_; }

 private:
  // The re-indented form prettyPrint writes (without the prefix).
  static std::string prettyText(const std::string& text);
  // Four blanks per level, so level 2 gives 8.
  static std::string padding(int level);
  static void writeLine(const std::string& first, const std::string& second);

  const std::string prefix_;
  const bool enabled_;
};

}  // namespace kestrune
