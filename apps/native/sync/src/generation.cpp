#include "sync/generation.hpp"

#include "sync/icloud_bridge.hpp"

namespace tallowmere::icloud_bridge {

GenerationGuard& GenerationGuard::process() {
  static GenerationGuard guard(+[] { apple::cancel(); });
  return guard;
}

void GenerationGuard::cancel_pending() {
  // A poisoned commit mutex is used anyway: the advance must always happen.
  auto guard = commit_.lock();
  session_.fetch_add(1);
  if (cancel_requests_ != nullptr) cancel_requests_();
}

}  // namespace tallowmere::icloud_bridge
