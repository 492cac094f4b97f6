/*
 * Computes SHA-256 incrementally. update converts the text to UTF-8 and fills a 64-byte buffer,
 * compressing each full block into the running hash. digest pads the leftover bytes, compresses
 * the last one or two blocks and prints the hash in hex. The encoded flag makes every call after
 * the first digest throw, so an instance yields exactly one digest.
 */
#include "core/utils/security/Sha256.h"

#include <cstring>
#include <vector>

#include "core/utils/exception/RuntimeException.h"
#include "core/utils/text/Utf16.h"

namespace kestrune {

namespace {

constexpr std::array<uint32_t, 8> kInitialHash = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The count must lie in 1..31, because 0 would shift by 32, which C++ leaves undefined. Every call
// here passes a count in that range.
constexpr uint32_t rotateRight(uint32_t word, int count) {
  return (word >> count) | (word << (32 - count));
}

constexpr const char* kAlreadyEncoded =
    "This instance of updatable SHA256 was already encoded once. You should create a new "
    "instance!";

}  // namespace

Sha256::Sha256() : initialHash(kInitialHash), hash(initialHash) {}

void Sha256::refuseWhenEncoded() const {
  if (encoded) throw RuntimeException(kAlreadyEncoded);
}

void Sha256::update(std::string_view text) {
  refuseWhenEncoded();
  const std::string bytes = text::toValidUtf8(text);
  if (bytes.empty()) throw RuntimeException("Encoding empty String is not allowed!");
  // A text that still leaves the buffer short of a full block is only appended. For example, 10
  // buffered bytes plus 53 new ones make 63, with no compression.
  if (bufferLength + bytes.size() <= 63) {
    appendToBuffer(bytes, bufferLength);
    return;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // Takes just enough to complete the block. With 10 bytes buffered and 100 new, the first pass
    // takes 54 and compresses, then the next pass buffers the remaining 46.
    const std::size_t take = std::min<std::size_t>(64 - bufferLength, rest.size());
    appendToBuffer(rest.substr(0, take), bufferLength);
    rest.remove_prefix(take);
    if (bufferLength == 64) {
      consumeBlock(buffer.data());
      processedBytes += 64;
      bufferLength = 0;
    }
  }
}

std::string Sha256::digest() {
  // A second digest would run the padding over an already finished hash and give a wrong value.
  refuseWhenEncoded();
  // Counts every byte ever fed, in bits, as the padding's length field requires.
  const uint64_t bitLength = (processedBytes + bufferLength) * 8;
  std::vector<uint8_t> tail(buffer.begin(), buffer.begin() + bufferLength);
  tail.push_back(0x80);
  while (tail.size() % 64 != 56) tail.push_back(0);
  // The bit length is written big-endian, highest byte first.
  for (int shift = 56; shift >= 0; shift -= 8)
    tail.push_back(static_cast<uint8_t>(bitLength >> shift));
  for (std::size_t offset = 0; offset < tail.size(); offset += 64)
    consumeBlock(tail.data() + offset);
  encoded = true;

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const Word word : hash) {
    for (const uint8_t byte : unsignedIntToPaddedByteArray(word)) {
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

void Sha256::consumeBlock(const uint8_t* block) {
  std::array<Word, 64> schedule{};
  // The first 16 schedule words are the block's bytes read big-endian.
  for (int t = 0; t < 16; ++t) {
    schedule[t] = (Word{block[4 * t]} << 24) | (Word{block[4 * t + 1]} << 16) |
                  (Word{block[4 * t + 2]} << 8) | Word{block[4 * t + 3]};
  }
  for (int t = 16; t < 64; ++t) {
    const Word s0 = rotateRight(schedule[t - 15], 7) ^ rotateRight(schedule[t - 15], 18) ^
                    (schedule[t - 15] >> 3);
    const Word s1 = rotateRight(schedule[t - 2], 17) ^ rotateRight(schedule[t - 2], 19) ^
                    (schedule[t - 2] >> 10);
    schedule[t] = schedule[t - 16] + s0 + schedule[t - 7] + s1;
  }
  // The working variables start from the running hash and are added back after the 64 rounds, so
  // each block builds on all earlier ones.
  Word a = hash[0], b = hash[1], c = hash[2], d = hash[3];
  Word e = hash[4], f = hash[5], g = hash[6], h = hash[7];
  for (int t = 0; t < 64; ++t) {
    const Word sum1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
    const Word choose = (e & f) ^ (~e & g);
    const Word temp1 = h + sum1 + choose + kRoundConstants[t] + schedule[t];
    const Word sum0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
    const Word majority = (a & b) ^ (a & c) ^ (b & c);
    const Word temp2 = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + temp1;
    d = c;
    c = b;
    b = a;
    a = temp1 + temp2;
  }
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
  hash[5] += f;
  hash[6] += g;
  hash[7] += h;
}

// Callers keep position plus bytes.size() within 64, since update takes at most 64 - bufferLength.
void Sha256::appendToBuffer(std::string_view bytes, uint32_t position) {
  std::memcpy(buffer.data() + position, bytes.data(), bytes.size());
  bufferLength += static_cast<uint32_t>(bytes.size());
}

std::array<uint8_t, 4> Sha256::unsignedIntToPaddedByteArray(Word word) {
  return {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
          static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

}  // namespace kestrune
