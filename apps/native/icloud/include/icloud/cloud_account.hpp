// The cloud sign-in of this computer, as the platform keeps it: one Secret
// Service item (service kCloudAccountService, beside the vault keys) whose
// secret is {"address": <record store base URL>, "token": <account token>}.
// The program never writes it; it is read again for every account call, so
// signing in, out or over takes effect at once. A change of the item, seen
// on the session bus, posts an account-change notice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "icloud/transport_entry.hpp"

namespace tallowmere::icloud {

inline constexpr std::string_view kCloudAccountService = "com.brannoway.icloud-account";

struct CloudAccount {
  std::string address;  // "http://127.0.0.1:PORT" style base, no trailing slash
  SecretBytes token;
};

// The signed-in account, or nothing when there is no usable item (none, a
// locked or unreachable key store, or a secret that is not a valid sign-in).
std::optional<CloudAccount> readCloudAccount();

// Whether a store address is acceptable: https to any host, or plain http to
// the loopback interface only (a token never leaves the machine unprotected).
bool acceptsStoreAddress(std::string_view address);

// Starts watching the sign-in item once per process: from then on every
// change of what it holds posts to `notices`. Returns after the watch is
// in place.
void watchCloudAccount(AccountChangeNotices& notices);

}  // namespace tallowmere::icloud
