#include "core/utils/logger/LoggerImpl.h"

#include <cstdio>

#include "core/utils/text/Utf16.h"

namespace kestrune {

LoggerImpl::LoggerImpl(std::string prefix, bool enabled)
    : prefix_(std::move(prefix)), enabled_(enabled) {}

void LoggerImpl::log(const std::string& message) {
  if (!enabled_) return;
  writeLine(prefix_, message);
}

void LoggerImpl::log(const std::string& tag, const std::string& message) {
  if (!enabled_) return;
  writeLine(tag, message);
}

void LoggerImpl::prettyPrint(const std::string& text) {
  if (!enabled_) return;
  writeLine(prefix_, prettyText(text));
}

std::string LoggerImpl::prettyText(const std::string& text) {
  // Brackets, commas and the blank are ASCII, and no byte of a multi-byte UTF-8 sequence is, so
  // walking bytes gives what a walk over UTF-16 code units gives.
  std::string out;
  out.reserve(text.size());
  int level = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '(':
      case '[':
      case '{':
        ++level;
        out += c;
        out += '\n';
        out += padding(level);
        break;
      case ')':
      case ']':
      case '}':
        --level;
        out += '\n';
        out += padding(level);
        out += c;
        break;
      case ',':
        out += ",\n";
        out += padding(level);
        if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string LoggerImpl::padding(int level) {
  // An unbalanced closing bracket drives the level below zero; such a line gets no indent, so
  // trace text of any shape still prints and the call always returns.
  if (level <= 0) return {};
  return std::string(static_cast<std::size_t>(level) * 4, ' ');
}

void LoggerImpl::writeLine(const std::string& first, const std::string& second) {
  std::string line = text::toValidUtf8(first);
  line += text::toValidUtf8(second);
  line += '\n';
  // One write under the stream's own lock, so lines from several threads never interleave.
  std::FILE* out = stdout;
  flockfile(out);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
  funlockfile(out);
}

}  // namespace kestrune
