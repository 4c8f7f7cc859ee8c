// VaultSecretStorage on the Secret Service (gnome-keyring and the like)
// through libsecret.
//
// No call here may prompt the user: nothing unlocks a collection or an item,
// nothing creates a collection. Locked or missing places answer
// VAULT_KEYCHAIN_UNAVAILABLE instead; while the default collection is locked
// that is also the answer for an account with no item at all.
//
// The Secret Service allows several items with equal attributes. Reads take
// the oldest item (creation time, then object path: an order every client
// computes alike); `add` refuses when an item exists and, after creating its
// own, checks again and withdraws it unless it is the oldest, so two clients
// adding at the same moment end with one item and one conflict.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "icloud/keychain.hpp"

namespace tallowmere::icloud {

namespace {

const SecretSchema kSchema = {
    kVaultKeychainService.data(),  // a literal: NUL-terminated
    // Items are matched on service and account alone, whichever client made them.
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;

const char* object_path(SecretItem* item) {
  const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  return path == nullptr ? "" : path;
}

// The items of one search, each holding its own reference.
class Items {
 public:
  explicit Items(GList* list) {
    for (GList* node = list; node != nullptr; node = node->next) items_.emplace_back(SECRET_ITEM(node->data));
    g_list_free(list);
  }
  bool empty() const { return items_.empty(); }
  const std::vector<Object<SecretItem>>& all() const { return items_; }

  // The item that counts when there are several: the oldest.
  SecretItem* first() const {
    SecretItem* best = nullptr;
    for (const auto& item : items_) {
      if (best == nullptr || earlier(item.get(), best)) best = item.get();
    }
    return best;
  }

 private:
  static bool earlier(SecretItem* a, SecretItem* b) {
    const guint64 ca = secret_item_get_created(a);
    const guint64 cb = secret_item_get_created(b);
    if (ca != cb) return ca < cb;
    // Same second: shorter paths first, so that numbered paths sort as numbers.
    const std::string_view pa = object_path(a);
    const std::string_view pb = object_path(b);
    if (pa.size() != pb.size()) return pa.size() < pb.size();
    return pa < pb;
  }

  std::vector<Object<SecretItem>> items_;
};

std::unique_ptr<GHashTable, HashUnref> attributes_for(std::string_view account) {
  std::unique_ptr<GHashTable, HashUnref> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(kSchema.name));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return table;
}

// Asks the service whether a collection or an item is locked now. The
// proxies' cached properties follow changes only through signals, which
// nobody dispatches on a worker thread, so they can be stale. A failed
// question counts as locked.
bool locked_now(gpointer proxy, const char* interface) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(proxy), "org.freedesktop.DBus.Properties.Get",
                                           g_variant_new("(ss)", interface, "Locked"), G_DBUS_CALL_FLAGS_NONE,
                                           -1, nullptr, &raw);
  Error error(raw);
  if (reply == nullptr) return true;
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  const bool locked = boxed == nullptr || !g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) ||
                      g_variant_get_boolean(boxed);
  if (boxed != nullptr) g_variant_unref(boxed);
  g_variant_unref(reply);
  return locked;
}

bool item_locked(SecretItem* item) { return locked_now(item, "org.freedesktop.Secret.Item"); }
bool collection_locked(SecretCollection* collection) {
  return locked_now(collection, "org.freedesktop.Secret.Collection");
}

// Serialises this process's calls, so that the look-before-create of `add`
// is not interleaved with another thread's.
std::mutex& storage_mutex() {
  static std::mutex mutex;
  return mutex;
}

Object<SecretService> service() {
  GError* raw = nullptr;
  Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  Error error(raw);
  if (error) return nullptr;
  return service;
}

std::expected<Items, VaultKeychainError> search(SecretService* service, std::string_view account) {
  auto attributes = attributes_for(account);
  // SECRET_SEARCH_ALL lists locked items too, without unlocking them.
  GError* raw = nullptr;
  GList* list = secret_service_search_sync(service, &kSchema, attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw);
  Error error(raw);
  if (error) {
    g_list_free_full(list, g_object_unref);
    return std::unexpected(VaultKeychainError::unavailable);
  }
  return Items(list);
}

// Whether the default collection is locked; a failed question counts as
// locked, a missing default collection as not locked (there is nothing in it).
bool default_collection_locked(SecretService* service) {
  GError* raw = nullptr;
  Object<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  Error error(raw);
  if (error) return true;
  return collection && collection_locked(collection.get());
}

bool delete_item(SecretItem* item) {
  GError* raw = nullptr;
  const gboolean ok = secret_item_delete_sync(item, nullptr, &raw);
  Error error(raw);
  return ok && !error;
}

}  // namespace

std::shared_ptr<SystemVaultSecretStorage> SystemVaultSecretStorage::shared() {
  static const auto storage = std::make_shared<SystemVaultSecretStorage>();
  return storage;
}

std::expected<std::optional<SecretBytes>, VaultKeychainError> SystemVaultSecretStorage::read(
    std::string_view account) {
  std::lock_guard lock(storage_mutex());
  auto secrets = service();
  if (!secrets) return std::unexpected(VaultKeychainError::unavailable);
  auto items = search(secrets.get(), account);
  if (!items) return std::unexpected(items.error());
  if (items->empty()) {
    // A locked key store cannot tell that an item is missing: it may be in
    // there, locked away.
    if (default_collection_locked(secrets.get())) return std::unexpected(VaultKeychainError::unavailable);
    return std::optional<SecretBytes>();
  }

  SecretItem* item = items->first();
  // A locked item would need an unlock prompt: report it instead.
  if (item_locked(item)) return std::unexpected(VaultKeychainError::unavailable);
  GError* raw = nullptr;
  const gboolean loaded = secret_item_load_secret_sync(item, nullptr, &raw);
  Error error(raw);
  if (!loaded || error) return std::unexpected(VaultKeychainError::unavailable);
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  if (!value) return std::unexpected(VaultKeychainError::unavailable);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<SecretBytes>(SecretBytes(bytes, length));
}

std::expected<void, VaultKeychainError> SystemVaultSecretStorage::add(std::string_view account,
                                                                      std::string_view value) {
  std::lock_guard lock(storage_mutex());
  auto secrets = service();
  if (!secrets) return std::unexpected(VaultKeychainError::unavailable);
  auto existing = search(secrets.get(), account);
  if (!existing) return std::unexpected(existing.error());
  if (!existing->empty()) return std::unexpected(VaultKeychainError::conflict);

  GError* raw = nullptr;
  Object<SecretCollection> collection(secret_collection_for_alias_sync(
      secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  Error collectionError(raw);
  // No default collection (making one would prompt for a password), or a locked one.
  if (collectionError || !collection || collection_locked(collection.get())) {
    return std::unexpected(VaultKeychainError::unavailable);
  }

  auto attributes = attributes_for(account);
  // libsecret copies the value into its own wiped memory.
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "application/octet-stream"));
  const std::string label = std::string(kSchema.name) + " " + std::string(account);
  raw = nullptr;
  Object<SecretItem> created(secret_item_create_sync(collection.get(), &kSchema, attributes.get(), label.c_str(),
                                                     secret.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
  Error createError(raw);
  if (createError || !created) return std::unexpected(VaultKeychainError::unavailable);

  // Another client may have added the same account between the look and the
  // create: the oldest item stays, a younger one of ours is withdrawn.
  auto after = search(secrets.get(), account);
  if (!after) return std::unexpected(after.error());
  SecretItem* first = after->first();
  if (first != nullptr && std::string_view(object_path(first)) != object_path(created.get())) {
    if (!delete_item(created.get())) return std::unexpected(VaultKeychainError::unavailable);
    return std::unexpected(VaultKeychainError::conflict);
  }
  return {};
}

std::expected<void, VaultKeychainError> SystemVaultSecretStorage::remove(std::string_view account) {
  std::lock_guard lock(storage_mutex());
  auto secrets = service();
  if (!secrets) return std::unexpected(VaultKeychainError::unavailable);
  auto items = search(secrets.get(), account);
  if (!items) return std::unexpected(items.error());
  // A locked item cannot be deleted without unlocking it, and a locked store
  // cannot tell that there is none: report that rather than claim it is gone.
  if (items->empty() && default_collection_locked(secrets.get())) {
    return std::unexpected(VaultKeychainError::unavailable);
  }
  for (const auto& item : items->all()) {
    if (item_locked(item.get())) return std::unexpected(VaultKeychainError::unavailable);
  }
  for (const auto& item : items->all()) {
    if (!delete_item(item.get())) return std::unexpected(VaultKeychainError::unavailable);
  }
  return {};
}

}  // namespace tallowmere::icloud
