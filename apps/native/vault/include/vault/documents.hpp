// Vault documents: the stored form, the reads, and the guarded write.
//
// Every operation acts for the user whose session is unlocked; the user id
// always comes from the session, never from the page.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/secret.hpp"
#include "common/sqlite.hpp"
#include "vault/state.hpp"

namespace tallowmere::vault {

// Associated data of a sealed document: user id, ":", workspace id.
std::string document_associated_data(std::string_view user_id, std::string_view workspace_id);

// Stored form: sealed under the key (fresh nonce), or the bytes themselves
// with an empty nonce when there is no key.
struct VaultPayload {
  std::string nonce;
  std::string ciphertext;
};
std::expected<VaultPayload, std::string> encode_vault_payload(const std::optional<SecretBytes>& key,
                                                              std::string_view plaintext,
                                                              std::string_view associated_data);
std::expected<std::string, std::string> decode_vault_payload(const std::optional<SecretBytes>& key,
                                                             std::string_view nonce, std::string_view ciphertext,
                                                             std::string_view associated_data);

// The same, on a buffer that holds the stored ciphertext and receives the
// plaintext (the read path: no second copy of a large document).
std::expected<void, std::string> decode_vault_payload_in_place(const std::optional<SecretBytes>& key,
                                                               std::string_view nonce, std::string& buffer,
                                                               std::string_view associated_data);

// The document bytes of the unlocked user's row.
std::expected<std::string, std::string> read_private_vault_payload(NativeVaultState& state,
                                                                   std::string_view workspace_id);

std::expected<bool, std::string> private_vault_has(NativeVaultState& state, std::string_view workspace_id);
// The stored text, checked to be UTF-8 (answered to the page as a JSON body).
std::expected<std::string, std::string> private_vault_read(NativeVaultState& state, std::string_view workspace_id);
// The same bytes, answered as a raw body.
std::expected<std::string, std::string> private_vault_read_raw(NativeVaultState& state,
                                                               std::string_view workspace_id);
std::expected<std::string, std::string> private_vault_revision(NativeVaultState& state,
                                                               std::string_view workspace_id);

struct VaultDescriptor {
  std::string revision;
  bool read_only = false;
};
std::expected<VaultDescriptor, std::string> private_vault_descriptor(NativeVaultState& state,
                                                                     std::string_view workspace_id);
std::expected<void, std::string> private_vault_delete(NativeVaultState& state, std::string_view workspace_id);

// Stores the document in its canonical text (compact, sorted members); an
// absent expected revision creates, a present one overwrites exactly that
// revision.
std::expected<void, std::string> private_vault_write(NativeVaultState& state, const nlohmann::json& document,
                                                     const std::optional<std::string>& expected_updated_at);

// Stores the body byte for byte; the workspace id and the expected revision
// come from the headers "x-tallowmere-workspace-id" and
// "x-tallowmere-expected-updated-at" (names matched without regard to case).
// `raw_body` is false when the request carried a JSON body instead of bytes.
using HeaderMap = std::map<std::string, std::string>;
std::expected<void, std::string> private_vault_write_raw(NativeVaultState& state, std::string_view body,
                                                         bool raw_body, const HeaderMap& headers);

// The guarded commit: under the session mutex and then the commit mutex,
// with the generation captured at the start of the write, the same user
// unlocked, the binding allowing edits, one conditional upsert.
std::expected<void, std::string> commit_private_vault_write(NativeVaultState& state, std::uint64_t generation,
                                                            std::string_view workspace_id, std::string_view user_id,
                                                            std::string_view nonce, const std::string& ciphertext,
                                                            std::string_view revision,
                                                            const std::optional<std::string>& expected_updated_at);

// The binding test and the conditional upsert on an open connection.
std::expected<void, std::string> write_private_vault_record(sqlite::Database& db, std::string_view workspace_id,
                                                            std::string_view user_id, std::string_view nonce,
                                                            const std::string& ciphertext, std::string_view revision,
                                                            const std::optional<std::string>& expected_updated_at);

}  // namespace tallowmere::vault
