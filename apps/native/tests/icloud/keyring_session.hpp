// A private D-Bus session bus with gnome-keyring's Secret Service on it, for
// tests of the real key store. Its login collection is made fresh in a
// temporary directory and unlocked with a known password; nothing of the
// machine's own keyring or session is touched. The bus has no service
// activation, so anything that tried to show a prompt would fail at once
// instead of waiting for a user.
#pragma once

#include <string>
#include <sys/types.h>

namespace tallowmere::icloud::testing {

class KeyringSession {
 public:
  // Starts the bus and the daemon once per process and points this process's
  // session-bus address at them; later calls return the same session.
  // Failures are reported as a test failure.
  static KeyringSession& start();
  // Stops the daemon and the bus. Both are children of the test process and
  // are also ended by the kernel when it dies without calling this.
  static void stop();

  const std::string& address() const { return address_; }

  // The default (login) collection, through the service's own D-Bus
  // interface rather than the code under test.
  bool defaultCollectionLocked() const;
  void lockDefaultCollection() const;
  // Unlocks with the login password, the way the login manager does.
  void unlockDefaultCollection() const;

 private:
  std::string directory_;
  std::string address_;
  pid_t busPid_ = 0;
  pid_t keyringPid_ = 0;
};

}  // namespace tallowmere::icloud::testing
