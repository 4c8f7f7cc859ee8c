// The shared strict base64 codec, with forms that keep secret text (vault
// keys, recovery envelopes) in wiping containers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/base64.hpp"
#include "common/secret.hpp"

namespace tallowmere::icloud::detail {

inline std::string base64_encode(std::string_view bytes) { return common::base64_encode(bytes); }
inline std::optional<std::string> base64_decode(std::string_view text) { return common::base64_decode(text); }

// Moves a temporary that held a secret into a wiping container and wipes it.
inline SecretBytes into_secret(std::string&& text) { return SecretBytes::take(std::move(text)); }

inline SecretBytes base64_encode_secret(std::string_view bytes) {
  return into_secret(common::base64_encode(bytes));
}

inline SecretBytes base64url_encode_secret(std::string_view bytes) {
  return into_secret(common::base64url_encode(bytes));
}

inline std::optional<SecretBytes> base64_decode_secret(std::string_view text) {
  auto decoded = common::base64_decode(text);
  if (!decoded) return std::nullopt;
  return into_secret(std::move(*decoded));
}

}  // namespace tallowmere::icloud::detail
