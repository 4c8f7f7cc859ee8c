// The Private Vault's rows of the command table.
#pragma once

#include "bridge/table.hpp"

namespace tallowmere::vault {

// unlock_private_vault, lock_private_vault, private_vault_is_unlocked,
// private_vault_identity_exists, private_vault_requires_passphrase,
// private_vault_delete_identity, private_vault_has, private_vault_delete
// (main thread); enable_private_vault_passphrase, private_vault_read,
// private_vault_read_raw, private_vault_revision, private_vault_descriptor,
// private_vault_write, private_vault_write_raw (async runtime). Each acts on
// the managed NativeVaultState.
void register_vault_commands(bridge::CommandTable& table);

}  // namespace tallowmere::vault
