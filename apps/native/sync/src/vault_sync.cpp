#include "sync/vault_sync.hpp"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <set>

namespace tallowmere::vault_sync {

namespace {

constexpr std::string_view kZonePrefix = "TallowmereVault-";

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_uuid_form(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
    } else if (!is_hex(text[i])) {
      return false;
    }
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool length_within(const std::string& text, std::size_t min, std::size_t max) {
  return text.size() >= min && text.size() <= max;
}

constexpr const char* kKeys[] = {"vaultId", "keyId",  "account", "zone",     "owner",             "shared",
                                 "device",  "epoch",  "revision", "syncedLocalVersion", "mode"};

}  // namespace

std::string_view mode_text(Mode mode) {
  switch (mode) {
    case Mode::Edit:
      return "EDIT";
    case Mode::View:
      return "VIEW";
    case Mode::Suspended:
      return "SUSPENDED";
  }
  return "EDIT";
}

std::optional<Mode> parse_mode(std::string_view text) {
  if (text == "EDIT") return Mode::Edit;
  if (text == "VIEW") return Mode::View;
  if (text == "SUSPENDED") return Mode::Suspended;
  return std::nullopt;
}

std::expected<void, std::string> Binding::validate() const {
  const bool ok = is_uuid_form(vault_id) && is_uuid_form(key_id) && length_within(account, 1, 128) &&
                  zone == std::string(kZonePrefix) + ascii_lower(vault_id) && length_within(owner, 1, 255) &&
                  !(shared && mode == Mode::Edit) && length_within(device, 1, 128) && epoch >= 1 &&
                  epoch <= kMaxSafeInteger && revision >= 1 && revision <= kMaxSafeInteger &&
                  synced_local_version.size() <= 128;
  if (!ok) return fail(kInvalidBinding);
  return {};
}

std::expected<Binding, std::string> parse_binding(std::string_view text) {
  using nlohmann::json;
  bool repeated = false;
  std::set<std::string> seen;
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      if (!seen.insert(parsed.get<std::string>()).second) repeated = true;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated || !value.is_object() || value.size() != std::size(kKeys)) {
    return fail(kInvalidBinding);
  }
  for (const char* key : kKeys) {
    if (!value.contains(key)) return fail(kInvalidBinding);
  }
  auto text_of = [&](const char* key, std::string& out) {
    const json& member = value.at(key);
    if (!member.is_string()) return false;
    out = member.get<std::string>();
    return true;
  };
  auto int_of = [&](const char* key, std::int64_t& out) {
    const json& member = value.at(key);
    if (member.is_number_unsigned()) {
      const auto raw = member.get<std::uint64_t>();
      if (raw > static_cast<std::uint64_t>(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(raw);
      return true;
    }
    if (!member.is_number_integer()) return false;
    out = member.get<std::int64_t>();
    return true;
  };
  Binding binding;
  std::string mode;
  if (!text_of("vaultId", binding.vault_id) || !text_of("keyId", binding.key_id) ||
      !text_of("account", binding.account) || !text_of("zone", binding.zone) || !text_of("owner", binding.owner) ||
      !value.at("shared").is_boolean() || !text_of("device", binding.device) || !int_of("epoch", binding.epoch) ||
      !int_of("revision", binding.revision) || !text_of("syncedLocalVersion", binding.synced_local_version) ||
      !text_of("mode", mode)) {
    return fail(kInvalidBinding);
  }
  binding.shared = value.at("shared").get<bool>();
  const auto parsed_mode = parse_mode(mode);
  if (!parsed_mode) return fail(kInvalidBinding);
  binding.mode = *parsed_mode;
  return binding;
}

std::expected<std::string, std::string> binding_json(const Binding& binding) {
  nlohmann::ordered_json value;
  value["vaultId"] = binding.vault_id;
  value["keyId"] = binding.key_id;
  value["account"] = binding.account;
  value["zone"] = binding.zone;
  value["owner"] = binding.owner;
  value["shared"] = binding.shared;
  value["device"] = binding.device;
  value["epoch"] = binding.epoch;
  value["revision"] = binding.revision;
  value["syncedLocalVersion"] = binding.synced_local_version;
  value["mode"] = std::string(mode_text(binding.mode));
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return fail(kInvalidBinding);  // a text that is not UTF-8
  }
}

std::expected<void, std::string> initialize(sqlite::Database& db) {
  auto created = db.exec(R"sql(
    CREATE TABLE IF NOT EXISTS native_vault_sync (
      workspace_id TEXT PRIMARY KEY NOT NULL
        REFERENCES native_private_vault(workspace_id) ON DELETE CASCADE,
      user_id TEXT NOT NULL,
      binding TEXT NOT NULL,
      pending_snapshot BLOB,
      pending_local_version TEXT,
      pending_epoch INTEGER,
      pending_revision INTEGER
    );
    CREATE TABLE IF NOT EXISTS native_vault_sync_recovery (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      workspace_id TEXT NOT NULL
        REFERENCES native_vault_sync(workspace_id) ON DELETE CASCADE,
      snapshot BLOB NOT NULL,
      epoch INTEGER NOT NULL,
      revision INTEGER NOT NULL,
      local_version TEXT NOT NULL DEFAULT '',
      created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
    );
  )sql");
  if (!created) return fail(kStorageUnavailable);
  auto columns = db.table_columns("native_vault_sync_recovery", /*skip_bad_rows=*/false);
  if (!columns) return fail(kStorageUnavailable);
  for (const auto& column : *columns) {
    if (column == "local_version") return {};
  }
  if (!db.exec("ALTER TABLE native_vault_sync_recovery ADD COLUMN local_version TEXT NOT NULL DEFAULT ''")) {
    return fail(kStorageUnavailable);
  }
  return {};
}

std::expected<std::optional<Binding>, std::string> binding(sqlite::Database& db, std::string_view workspace_id,
                                                           std::string_view user_id) {
  auto stmt = db.prepare("SELECT user_id, binding FROM native_vault_sync WHERE workspace_id = ?1");
  if (!stmt) return fail(kStorageUnavailable);
  stmt->bind_text(1, workspace_id);
  auto row = stmt->step();
  if (!row) return fail(kStorageUnavailable);
  if (!*row) return std::optional<Binding>();
  if (stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_TEXT) {
    return fail(kStorageUnavailable);
  }
  if (stmt->column_text(0) != user_id) return fail(kReadOnly);
  auto parsed = parse_binding(stmt->column_text(1));
  if (!parsed) return std::unexpected(parsed.error());
  if (auto valid = parsed->validate(); !valid) return std::unexpected(valid.error());
  return std::optional<Binding>(std::move(*parsed));
}

std::expected<void, std::string> ensure_editable(sqlite::Database& db, std::string_view workspace_id,
                                                 std::string_view user_id) {
  auto stored = binding(db, workspace_id, user_id);
  if (!stored) return std::unexpected(stored.error());
  if (*stored && !(*stored)->allows_local_writes()) return fail(kReadOnly);
  return {};
}

}  // namespace tallowmere::vault_sync
