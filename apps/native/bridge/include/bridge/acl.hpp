// Access control for plugin commands: each plugin declares its permissions
// (allow/deny lists of its command names) and named sets of them; capabilities
// grant permissions ("<plugin>:<permission or set>") to windows. The resolved
// authority answers whether a window may call a plugin command: allowed by a
// granted permission and not denied by another granted one.
// Application commands are never checked here.
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tallowmere::bridge {

struct Permission {
  std::string identifier;          // "allow-get-status"
  std::vector<std::string> allow;  // command names this permission allows
  std::vector<std::string> deny;   // command names this permission denies
};

struct PermissionSet {
  std::string identifier;                // "default"
  std::vector<std::string> permissions;  // identifiers of the same plugin (permissions or sets)
};

struct PluginManifest {
  std::string plugin;  // "network-status", "core:window", ...
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;      // window labels
  std::vector<std::string> permissions;  // "<plugin>:<identifier>"
};

class Authority {
 public:
  // Fails on a reference to an unknown plugin or permission, on repeated
  // identifiers and on cyclic sets.
  static std::expected<Authority, std::string> resolve(const std::vector<PluginManifest>& manifests,
                                                       const std::vector<Capability>& capabilities);

  bool allows(std::string_view window, std::string_view plugin, std::string_view command) const;
  // Allowed (window, plugin, command) entries.
  std::size_t size() const { return allowed_.size(); }

 private:
  std::set<std::tuple<std::string, std::string, std::string>, std::less<>> allowed_;
};

}  // namespace tallowmere::bridge
