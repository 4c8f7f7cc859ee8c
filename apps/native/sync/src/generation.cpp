#include "sync/generation.hpp"

namespace tallowmere::icloud_bridge {

GenerationGuard& GenerationGuard::process() {
  static GenerationGuard guard;
  return guard;
}

void GenerationGuard::cancel_pending() {
  // A poisoned commit mutex is used anyway.
  auto guard = commit_.lock();
  session_.fetch_add(1);
  // Waking the bridge request in flight belongs here as well; until the
  // iCloud request bridge is built no request can be in flight, so the
  // advance is the whole effect.
}

}  // namespace tallowmere::icloud_bridge
