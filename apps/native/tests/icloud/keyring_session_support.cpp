#include "keyring_session.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace tallowmere::icloud::testing {

namespace {

std::unique_ptr<KeyringSession> current;

// Runs a command, optionally feeding it `input`; answers its standard output.
std::string run(const std::string& command, const char* input = nullptr) {
  FILE* pipe = popen(command.c_str(), input ? "w" : "r");
  if (pipe == nullptr) return {};
  std::string out;
  if (input) {
    fputs(input, pipe);
  } else {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  }
  pclose(pipe);
  return out;
}

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kPassword = "test-password";

// One method call on the session bus; the reply, or a test failure.
GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
               const char* replyType) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    ADD_FAILURE() << "no session bus: " << error->message;
    g_clear_error(&error);
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, kSecrets, path, interface, method, arguments,
                                                G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    ADD_FAILURE() << method << " failed: " << error->message;
    g_clear_error(&error);
  }
  return reply;
}

std::string default_collection_path() {
  GVariant* reply =
      call(kServicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (reply == nullptr) return "/";
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string out = path;
  g_variant_unref(reply);
  return out;
}

bool secrets_name_owned() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

KeyringSession& KeyringSession::start() {
  if (current) return *current;
  auto session = std::make_unique<KeyringSession>();

  char pattern[] = "/tmp/tallowmere-keyring-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return *(current = std::move(session));
  }
  session->directory_ = pattern;
  const std::string dir = session->directory_;
  run("mkdir -p '" + dir + "/data' '" + dir + "/runtime' && chmod 700 '" + dir + "/runtime'");
  std::ofstream(dir + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << dir
      << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

  const std::string started =
      run("dbus-daemon --config-file='" + dir + "/bus.conf' --fork --print-address=1 --print-pid=1");
  const auto newline = started.find('\n');
  if (newline == std::string::npos) {
    ADD_FAILURE() << "dbus-daemon did not start";
    return *(current = std::move(session));
  }
  session->address_ = started.substr(0, newline);
  session->busPid_ = static_cast<pid_t>(std::atol(started.c_str() + newline + 1));

  setenv("DBUS_SESSION_BUS_ADDRESS", session->address_.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
  // The daemon reads the login password on standard input, makes the login
  // collection (the default one) and unlocks it.
  run("gnome-keyring-daemon --unlock --components=secrets >/dev/null", kPassword);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!secrets_name_owned()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "gnome-keyring-daemon did not come up on " << session->address_;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return *(current = std::move(session));
}

bool KeyringSession::defaultCollectionLocked() const {
  const std::string path = default_collection_path();
  GVariant* reply = call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

void KeyringSession::lockDefaultCollection() const {
  const std::string path = default_collection_path();
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&objects, "o", path.c_str());
  GVariant* reply = call(kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &objects),
                         "(aoo)");
  if (reply != nullptr) g_variant_unref(reply);
}

void KeyringSession::unlockDefaultCollection() const {
  const std::string path = default_collection_path();
  GVariant* opened = call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  if (opened == nullptr) return;
  GVariant* output = nullptr;
  const char* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1), "text/plain");
  GVariant* reply = call(kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                         "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", path.c_str(), secret), "()");
  if (reply != nullptr) g_variant_unref(reply);
  g_variant_unref(output);
  g_variant_unref(opened);
}

void KeyringSession::stop() {
  if (!current) return;
  if (current->busPid_ > 0) kill(current->busPid_, SIGTERM);
  if (!current->directory_.empty()) run("rm -rf '" + current->directory_ + "'");
  current.reset();
}

}  // namespace tallowmere::icloud::testing
