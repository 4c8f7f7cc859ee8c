// Error texts of the Private Vault store, answered to the page unchanged.
#pragma once

#include <string_view>

namespace tallowmere::vault::msg {

// Holds the store's error texts as compile-time views of string literals, shared by every source
// that includes the header. Most are sentences for a person to read, while the last group are
// upper-case codes. Because the page receives them unchanged, their exact wording is part of the
// interface, and an edit here changes what the page sees.
inline constexpr std::string_view kLockUnavailable = "Private Vault lock is unavailable.";
// Answered when an operation needs the session and there is none. The shorter text below is a
// prefix of this one, so a comparison by prefix cannot tell the two apart.
inline constexpr std::string_view kLockedSignIn = "Private Vault is locked. Sign in again to unlock it.";
inline constexpr std::string_view kLocked = "Private Vault is locked.";
inline constexpr std::string_view kOtherUser = "Private Vault is unlocked for another user.";
inline constexpr std::string_view kAlreadyEnabled = "Private Vault password protection is already enabled.";
inline constexpr std::string_view kEmptyPassword = "Private Vault password cannot be empty.";
inline constexpr std::string_view kDeriveFailed = "Unable to derive the Private Vault key.";
inline constexpr std::string_view kVerificationFailed = "Private Vault password verification failed.";
inline constexpr std::string_view kDecryptFailed = "Private Vault could not be decrypted with this account password.";
inline constexpr std::string_view kInvalidNonce = "Private Vault contains an invalid encryption nonce.";
inline constexpr std::string_view kCipherInit = "Unable to initialize Private Vault encryption.";
inline constexpr std::string_view kEncryptFailed = "Unable to encrypt Private Vault data.";
inline constexpr std::string_view kRequiresPassword = "Private Vault requires its encryption password.";
inline constexpr std::string_view kNotAvailable = "Private Vault is not available on this device.";
inline constexpr std::string_view kWorkspaceIdMissing = "Private Vault workspace id is missing.";
inline constexpr std::string_view kHeaderMissing = "Private Vault workspace id header is missing.";
inline constexpr std::string_view kHeaderInvalid = "Private Vault workspace id header is invalid.";
inline constexpr std::string_view kExpectedHeaderInvalid = "Private Vault expected version header is invalid.";
inline constexpr std::string_view kWorkspaceMismatch = "Private Vault workspace id does not match the raw document.";
// The identity row changed under an enabling of password protection (it is
// gone or no longer a plain identity): nothing was written.
inline constexpr std::string_view kEnableIdentityChanged =
    "Unable to enable Private Vault password protection: the identity changed.";

// Codes rather than sentences, with no closing full stop. Keep their spelling stable, since code
// that compares them needs the exact string.
inline constexpr std::string_view kWriteConflict = "PRIVATE_VAULT_WRITE_CONFLICT";
inline constexpr std::string_view kReadOnly = "PRIVATE_VAULT_READ_ONLY";
inline constexpr std::string_view kUnavailable = "PRIVATE_VAULT_UNAVAILABLE";
inline constexpr std::string_view kRawBodyRequired = "PRIVATE_VAULT_RAW_BODY_REQUIRED";

}  // namespace tallowmere::vault::msg
