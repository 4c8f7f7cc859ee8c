// The cloud sign-in item on the Secret Service, and its watcher.
//
// The watcher is one thread with a main context of its own, subscribed to
// the item signals of every collection (ItemCreated, ItemChanged,
// ItemDeleted): gnome-keyring sends ItemCreated when an item is stored or
// replaced and ItemDeleted when it is cleared. The signals do not say what an
// item holds, and vault keys are items too, so every signal reads the sign-in
// again and posts only when its digest differs from the last one seen.
#include "icloud/cloud_account.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/crypto.hpp"
#include "json_scan.hpp"

namespace tallowmere::icloud {

namespace {

const SecretSchema kAccountSchema = {
    kCloudAccountService.data(),  // a literal: NUL-terminated
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The raw secret of the item, or nothing. The oldest item counts when a
// client left several; locked items are never unlocked (no prompt).
std::optional<SecretBytes> readSecret() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kAccountSchema.name));
  GList* items = secret_service_search_sync(service, &kAccountSchema, attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, &error);
  g_hash_table_unref(attributes);
  std::optional<SecretBytes> out;
  if (error == nullptr) {
    SecretItem* oldest = nullptr;
    for (GList* node = items; node != nullptr; node = node->next) {
      auto* item = SECRET_ITEM(node->data);
      if (oldest == nullptr || secret_item_get_created(item) < secret_item_get_created(oldest)) oldest = item;
    }
    if (oldest != nullptr && !secret_item_get_locked(oldest) && secret_item_load_secret_sync(oldest, nullptr, &error)) {
      if (SecretValue* value = secret_item_get_secret(oldest)) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        out.emplace(bytes, length);
        secret_value_unref(value);
      }
    }
  }
  g_clear_error(&error);
  g_list_free_full(items, g_object_unref);
  g_object_unref(service);
  return out;
}

// The two texts of the sign-in, read without a document tree: the token is
// copied once, into wiping memory (a decoded one passes through the
// scanner's wiped scratch).
struct AccountMembers {
  std::optional<std::string> address;
  std::optional<SecretBytes> token;
  int depth = 0;
  std::string_view current;  // "address", "token" or empty
  bool topLevelObject = false;

  bool beginObject() {
    if (depth == 0) topLevelObject = true;
    other();
    ++depth;
    return true;
  }
  bool endObject() {
    --depth;
    return true;
  }
  bool beginArray() {
    other();
    ++depth;
    return true;
  }
  bool endArray() {
    --depth;
    return true;
  }
  bool key(std::string_view name) {
    // Only the two names matter; others are never looked at again.
    current = depth == 1 && (name == "address" || name == "token") ? (name == "address" ? "address" : "token") : "";
    return true;
  }
  bool string(detail::JsonString& value) {
    if (depth != 1) return true;
    if (current == "address") address = std::string(value.view());
    if (current == "token") token.emplace(value.view());
    current = {};
    return true;
  }
  bool other() {
    if (depth == 1 && current == "address") address.reset();
    if (depth == 1 && current == "token") token.reset();
    current = {};
    return true;
  }
  bool number(std::string_view) { return other(); }
  bool boolean(bool) { return other(); }
  bool null() { return other(); }
};

std::optional<CloudAccount> parseAccount(const SecretBytes& secret) {
  AccountMembers members;
  {
    detail::JsonScanner scanner(secret.view());
    if (!scanner.run(members) || !members.topLevelObject) return std::nullopt;
  }
  if (!members.address || !members.token) return std::nullopt;
  std::string base = std::move(*members.address);
  while (base.ends_with('/')) base.pop_back();
  CloudAccount account{base, std::move(*members.token)};
  // A token goes into a header line: printable ASCII only.
  if (!acceptsStoreAddress(account.address) || account.token.size() == 0 || account.token.size() > 4096) return std::nullopt;
  for (char c : account.token.view()) {
    if (c <= 0x20 || c >= 0x7f) return std::nullopt;
  }
  return account;
}

// What the watcher compares: a digest, so no copy of the token is kept.
std::string digestOfSignIn() {
  auto secret = readSecret();
  if (!secret) return {};
  return crypto::sha256_hex(secret->view());
}

}  // namespace

bool acceptsStoreAddress(std::string_view address) {
  std::string_view rest;
  if (address.starts_with("https://")) {
    rest = address.substr(8);
  } else if (address.starts_with("http://")) {
    rest = address.substr(7);
    std::string_view host;
    if (rest.starts_with("127.0.0.1")) host = "127.0.0.1";
    else if (rest.starts_with("localhost")) host = "localhost";
    else if (rest.starts_with("[::1]")) host = "[::1]";
    else return false;
    rest.remove_prefix(host.size());
    if (!rest.empty() && rest[0] != ':' && rest[0] != '/') return false;
  } else {
    return false;
  }
  if (rest.empty() || rest.size() > 1024) return false;
  for (char c : rest) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '.' || c == '-' ||
                       c == ':' || c == '/' || c == '_' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return true;
}

std::optional<CloudAccount> readCloudAccount() {
  auto secret = readSecret();
  if (!secret) return std::nullopt;
  return parseAccount(*secret);
}

namespace {

struct Watch {
  AccountChangeNotices* notices = nullptr;
  std::string last;
};

void onItemSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                  gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  const std::string_view name = member == nullptr ? "" : member;
  if (name != "ItemCreated" && name != "ItemChanged" && name != "ItemDeleted") return;
  std::string now = digestOfSignIn();
  if (now == watch->last) return;
  watch->last = std::move(now);
  watch->notices->post();
}

}  // namespace

void watchCloudAccount(AccountChangeNotices& notices) {
  static std::once_flag started;
  std::call_once(started, [&notices] {
    // Shared with the watcher thread, which may still be leaving the lock
    // when this call returns.
    struct Start {
      std::mutex mutex;
      std::condition_variable ready;
      bool done = false;
    };
    auto start = std::make_shared<Start>();
    std::thread([start, notices = &notices] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      // Lives as long as the process: the thread never ends.
      auto* watch = new Watch{notices, {}};
      GError* error = nullptr;
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      g_clear_error(&error);
      if (bus != nullptr) {
        // The session ending is no reason for the program to end.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Secret.Collection", nullptr, nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onItemSignal, watch, nullptr);
      }
      // Subscribed first, read second: a change in between is seen either way.
      watch->last = digestOfSignIn();
      {
        std::lock_guard lock(start->mutex);
        start->done = true;
        start->ready.notify_all();
      }
      if (bus == nullptr) return;
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);
    }).detach();
    std::unique_lock lock(start->mutex);
    start->ready.wait(lock, [&] { return start->done; });
  });
}

}  // namespace tallowmere::icloud
