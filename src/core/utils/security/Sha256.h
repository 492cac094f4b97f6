#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// Incremental SHA-256 (FIPS 180-4) of a text's UTF-8 bytes. One instance gives one digest and
// belongs to one thread.
class Sha256 {
 public:
  Sha256();

  // Appends the text's UTF-8 bytes (invalid sequences as U+FFFD). Throws RuntimeException for a
  // text without bytes and after digest().
  void update(std::string_view text);
  // Finishes the message and returns the digest as 64 lower-case hexadecimal characters.
  std::string digest();

 private:
  using Word = uint32_t;

  void consumeBlock(const uint8_t* block);
  void appendToBuffer(std::string_view bytes, uint32_t position);
  static std::array<uint8_t, 4> unsignedIntToPaddedByteArray(Word word);
  void refuseWhenEncoded() const;

  const std::array<Word, 8> initialHash;
  std::array<Word, 8> hash;
  uint64_t processedBytes = 0;
  std::array<uint8_t, 64> buffer{};
  uint32_t bufferLength = 0;
  bool encoded = false;
};

}  // namespace kestrune
