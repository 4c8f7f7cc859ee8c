/*
 * Runs a private D-Bus session bus and a gnome-keyring daemon for the test process, and locks,
 * unlocks or queries the default collection in it. The order in start() matters: the bus prints
 * its address, the address goes into the environment, and both the keyring daemon and GLib in this
 * process find the bus there. One session is shared through `current` until stop() ends the
 * daemons and deletes their directory. Failures are recorded as test failures rather than thrown,
 * and start() still returns a session, whose address may then be empty.
 */
#include "keyring_session.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tallowmere::icloud::testing {

namespace {

// How long the bus and the key store may take to come up: meant for a loaded
// two-core machine; a daemon that is up is used at once.
constexpr std::chrono::seconds kStartLimit{120};

// Owns the shared session. A failed start is stored here too, so a later start() returns that same
// session instead of trying again until stop() clears it.
std::unique_ptr<KeyringSession> current;

// Starts a program as a child of this process that is sent SIGTERM when this
// process ends in any way (a crash, a test timeout's kill), so that no daemon
// outlives the test. `input` and `output` become its standard input and
// output (-1: inherited).
pid_t spawn(const std::vector<std::string>& arguments, int input, int output) {
  // Built before the fork, because allocating memory is not async-signal-safe in the child. The
  // pointers borrow from `arguments`, and the closing null marks the end of the list for execvp.
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // The parent also returns here with -1 when fork fails; finish() ignores such a pid.
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls from here on.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, no death signal would ever come. A changed parent
  // pid reveals that case.
  if (getppid() != parent) _exit(127);
  // dup2 leaves close-on-exec off on the copy, so a pipe opened with O_CLOEXEC reaches the program
  // as its standard input or output and under no other number.
  if (input >= 0 && dup2(input, STDIN_FILENO) < 0) _exit(127);
  if (output >= 0 && dup2(output, STDOUT_FILENO) < 0) _exit(127);
  // Returns on failure alone; the exit that follows closes the pipe ends, which a reader in the
  // parent sees as end of file.
  execvp(argv[0], argv.data());
  _exit(127);
}

// Ends a child: SIGTERM, then SIGKILL if it has not gone within two seconds.
void finish(pid_t pid) {
  // kill() gives 0 and negative pids a wider meaning: 0 signals the whole process group and -1
  // every process it may reach.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Zero means the child is still running. Its pid (now reaped) or -1 (no such child) ends the
  // loop.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The first line a child writes to `fd`, waiting at most `limit`.
std::string first_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A line may arrive in several pieces, so reading goes on until a newline is seen. Time running
  // out, end of file and a read error all give an empty string, even if part of a line had come.
  while (line.find('\n') == std::string::npos) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the top, where the time left is worked out
    // afresh, so interruptions cannot stretch the limit.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
// Used twice: start() creates the login collection with it and unlockDefaultCollection() opens it
// again, so both must send the same bytes.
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
  // A floating `arguments` is consumed by this call, while the reply belongs to the caller, who
  // must unref it. A reply of another type than `replyType`, or none within 5000 ms, counts as an
  // error.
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

// Falls back to "/" on failure, which is still a valid object path, so callers can put it into an
// "o" argument without GLib rejecting it.
std::string default_collection_path() {
  GVariant* reply =
      call(kServicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  if (reply == nullptr) return "/";
  const char* path = nullptr;
  // "&o" borrows the string from the reply, hence the copy before the unref.
  g_variant_get(reply, "(&o)", &path);
  std::string out = path;
  g_variant_unref(reply);
  return out;
}

// Asks the bus itself whether the key store has claimed its name. Errors just give false, with no
// test failure, because start() polls this while the name is still expected to be missing.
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

  // mkdtemp writes the chosen name over the X's, so this must be a writable array and is read back
  // afterwards.
  char pattern[] = "/tmp/tallowmere-keyring-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return *(current = std::move(session));
  }
  session->directory_ = pattern;
  const std::string dir = session->directory_;
  std::error_code error;
  std::filesystem::create_directories(dir + "/data", error);
  std::filesystem::create_directories(dir + "/runtime", error);
  std::filesystem::permissions(dir + "/runtime", std::filesystem::perms::owner_all, error);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // dbus-daemon reads it.
  std::ofstream(dir + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << dir
      << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

  // Both daemons run in the foreground as children of this process.
  int address[2];
  if (pipe2(address, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
    return *(current = std::move(session));
  }
  session->busPid_ = spawn({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address=1"},
                           -1, address[1]);
  // With the parent's write end closed, a daemon that dies gives end of file at once; otherwise
  // first_line would wait out the full 120 seconds.
  close(address[1]);
  session->address_ = first_line(address[0], kStartLimit);
  close(address[0]);
  if (session->busPid_ <= 0 || session->address_.empty()) {
    ADD_FAILURE() << "dbus-daemon did not start";
    return *(current = std::move(session));
  }

  // Must precede the keyring's spawn, which inherits these. The last argument 1 replaces existing
  // values, so the tests do not touch the user's own bus and key store.
  setenv("DBUS_SESSION_BUS_ADDRESS", session->address_.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
  // The daemon reads the login password on standard input, makes the login
  // collection (the default one) and unlocks it.
  int password[2];
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (pipe2(password, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
    return *(current = std::move(session));
  }
  session->keyringPid_ =
      spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, password[0], quiet);
  close(password[0]);
  if (quiet >= 0) close(quiet);
  // A daemon that died at once must fail the test, not kill it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (write(password[1], kPassword, std::strlen(kPassword)) < 0) ADD_FAILURE() << "cannot pass the password";
  // Closes the last write end: the end of input marks the end of the password, which is sent
  // without a newline.
  close(password[1]);

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!secrets_name_owned()) {
    // A nonzero waitpid means there is no running daemon left to wait for, so the loop stops
    // before the limit.
    if (std::chrono::steady_clock::now() > deadline || waitpid(session->keyringPid_, nullptr, WNOHANG) != 0) {
      ADD_FAILURE() << "gnome-keyring-daemon did not come up on " << session->address_;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return *(current = std::move(session));
}

// Reads the collection's "Locked" property. A failed call also gives false, but call() has then
// recorded a test failure.
bool KeyringSession::defaultCollectionLocked() const {
  const std::string path = default_collection_path();
  GVariant* reply = call(path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  // The property comes boxed in a variant; unpacking it yields a reference of its own, released
  // separately from the reply.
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
  // g_variant_new consumes the builder, so it needs no clearing. The reply's contents are not
  // examined; defaultCollectionLocked() tells whether the lock took hold.
  GVariant* reply = call(kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &objects),
                         "(aoo)");
  if (reply != nullptr) g_variant_unref(reply);
}

// Opens a "plain" session, in which the secret travels unencrypted, and hands the password to
// gnome-keyring's own interface, so that no prompt has to be answered.
void KeyringSession::unlockDefaultCollection() const {
  const std::string path = default_collection_path();
  GVariant* opened = call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
  if (opened == nullptr) return;
  GVariant* output = nullptr;
  const char* session = nullptr;
  // `session` points into `opened`, which is therefore released last, after the secret that names
  // the session has been built.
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

// Ends the keyring before the bus it is connected to, and removes the directory once neither
// daemon can write there. Does nothing without a session, so repeated calls are fine.
void KeyringSession::stop() {
  if (!current) return;
  finish(current->keyringPid_);
  finish(current->busPid_);
  std::error_code error;
  if (!current->directory_.empty()) std::filesystem::remove_all(current->directory_, error);
  current.reset();
}

}  // namespace tallowmere::icloud::testing
