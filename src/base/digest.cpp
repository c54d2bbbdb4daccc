#include "base/digest.h"

#include "base/text.h"

#include <nettle/base16.h>
#include <nettle/base64.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>

namespace corvane::base {

namespace {

const uint8_t* octets(std::string_view bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

uint8_t* writable_octets(std::string& bytes) { return reinterpret_cast<uint8_t*>(bytes.data()); }

std::string to_base64(std::string_view bytes) {
  std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(text.data(), bytes.size(), octets(bytes));
  return text;
}

} // namespace

std::string sha256(std::string_view bytes) {
  sha256_ctx context{};
  sha256_init(&context);
  if (!bytes.empty()) sha256_update(&context, bytes.size(), octets(bytes));
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&context, digest.size(), writable_octets(digest));
  return digest;
}

std::string to_hex(std::string_view bytes) {
  std::string text(BASE16_ENCODE_LENGTH(bytes.size()), '\0');
  base16_encode_update(text.data(), bytes.size(), octets(bytes));
  return text;
}

std::string to_base64url(std::string_view bytes) {
  const std::string standard = to_base64(bytes);
  return replace_all(replace_all(trim_trailing_bytes(standard, "="), "+", "-"), "/", "_");
}

std::optional<std::string> from_base64(std::string_view text) {
  base64_decode_ctx context{};
  base64_decode_init(&context);
  std::string bytes(BASE64_DECODE_LENGTH(text.size()), '\0');
  size_t size = bytes.size();
  if (base64_decode_update(&context, &size, writable_octets(bytes), text.size(), text.data()) ==
      0) {
    return std::nullopt;
  }
  bytes.resize(size);
  // Nettle skips white space; only the canonical form survives being encoded again.
  if (to_base64(bytes) != text) return std::nullopt;
  return bytes;
}

bool equals_in_constant_time(std::string_view left, std::string_view right) {
  return left.size() == right.size() && memeql_sec(left.data(), right.data(), left.size()) != 0;
}

} // namespace corvane::base
