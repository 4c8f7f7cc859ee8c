// What the transport knows about the program it runs in: the CloudKit
// container identifier and the entitlements the program was granted. Both
// are build settings (TALLOWMERE_ICLOUD_CONTAINER,
// TALLOWMERE_ICLOUD_CONTAINER_ENTITLEMENT, TALLOWMERE_ICLOUD_SERVICES_ENTITLEMENT);
// the program reads no configuration at run time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tallowmere::icloud {

inline constexpr std::string_view kContainerIdentifiersEntitlement = "com.apple.developer.icloud-container-identifiers";
inline constexpr std::string_view kServicesEntitlement = "com.apple.developer.icloud-services";
inline constexpr std::string_view kCloudKitService = "CloudKit";

struct TransportSettings {
  // The container identifier as given; the transport itself decides whether
  // it is usable.
  std::optional<std::string> containerIdentifier;
  // Entitlement name to its value (a list of strings when granted).
  std::map<std::string, common::Json, std::less<>> entitlements;
};

// The settings this program was built with.
const TransportSettings& buildTransportSettings();

}  // namespace tallowmere::icloud
