/*
 * Turns plugin manifests and capabilities into a flat set of window, plugin and command triples,
 * then answers lookups against that set. Authority::resolve indexes the manifests, has expand
 * collect the commands behind each capability's references, merges them per window and plugin, and
 * subtracts the denials last. The first bad manifest or reference fails the whole resolve, so no
 * partial authority comes back. A triple absent from the set is not allowed.
 */
#include "bridge/acl.hpp"

#include <map>

namespace tallowmere::bridge {
namespace {

// The pointers borrow from the manifests passed to resolve, so an index must not outlive that
// call.
struct Indexed {
  const PluginManifest* manifest;
  std::map<std::string, const Permission*, std::less<>> permissions;
  std::map<std::string, const PermissionSet*, std::less<>> sets;
};

// Allow and deny stay apart until every capability is merged, so a denial wins whatever the order.
struct Grant {
  std::set<std::string> allow;
  std::set<std::string> deny;
};

// The stack holds only the sets still being expanded, not all those seen. If A lists B and C and
// both list D, D expands twice without error; if A lists B and B lists A, the second A is refused,
// which ends the recursion.
std::expected<void, std::string> expand(const Indexed& plugin, const std::string& identifier, Grant& grant,
                                        std::vector<std::string>& stack) {
  const std::string& name = plugin.manifest->plugin;
  if (auto p = plugin.permissions.find(identifier); p != plugin.permissions.end()) {
    grant.allow.insert(p->second->allow.begin(), p->second->allow.end());
    grant.deny.insert(p->second->deny.begin(), p->second->deny.end());
    return {};
  }
  auto s = plugin.sets.find(identifier);
  if (s == plugin.sets.end()) return std::unexpected("unknown permission `" + name + ":" + identifier + "`");
  for (const auto& seen : stack)
    if (seen == identifier) return std::unexpected("permission set `" + name + ":" + identifier + "` includes itself");
  stack.push_back(identifier);
  for (const auto& inner : s->second->permissions) {
    auto r = expand(plugin, inner, grant, stack);
    if (!r) return r;
  }
  stack.pop_back();
  return {};
}

}  // namespace

std::expected<Authority, std::string> Authority::resolve(const std::vector<PluginManifest>& manifests,
                                                         const std::vector<Capability>& capabilities) {
  std::map<std::string, Indexed, std::less<>> plugins;
  for (const auto& manifest : manifests) {
    Indexed indexed{&manifest, {}, {}};
    for (const auto& p : manifest.permissions)
      if (!indexed.permissions.emplace(p.identifier, &p).second)
        return std::unexpected("permission `" + manifest.plugin + ":" + p.identifier + "` declared twice");
    for (const auto& s : manifest.sets)
      if (indexed.permissions.contains(s.identifier) || !indexed.sets.emplace(s.identifier, &s).second)
        return std::unexpected("permission `" + manifest.plugin + ":" + s.identifier + "` declared twice");
    if (!plugins.emplace(manifest.plugin, std::move(indexed)).second)
      return std::unexpected("plugin manifest `" + manifest.plugin + "` declared twice");
  }

  // window -> plugin -> grant
  std::map<std::string, std::map<std::string, Grant>> grants;
  for (const auto& capability : capabilities) {
    for (const auto& reference : capability.permissions) {
      // The last colon splits the reference: `a:b:c` means plugin `a:b`, identifier `c`. Both
      // sides must be non-empty.
      auto colon = reference.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size())
        return std::unexpected("capability `" + capability.identifier + "`: malformed permission `" + reference + "`");
      std::string plugin_name = reference.substr(0, colon);
      auto plugin = plugins.find(plugin_name);
      if (plugin == plugins.end())
        return std::unexpected("capability `" + capability.identifier + "`: unknown plugin `" + plugin_name + "`");
      // Expanded once per reference, before the window loop, so a capability without windows is
      // still checked though it grants nothing.
      Grant grant;
      std::vector<std::string> stack;
      auto r = expand(plugin->second, reference.substr(colon + 1), grant, stack);
      if (!r) return std::unexpected("capability `" + capability.identifier + "`: " + r.error());
      for (const auto& window : capability.windows) {
        Grant& g = grants[window][plugin_name];
        g.allow.insert(grant.allow.begin(), grant.allow.end());
        g.deny.insert(grant.deny.begin(), grant.deny.end());
      }
    }
  }

  Authority authority;
  // With allow {read, write} and deny {write}, only read is stored. A denial reaches only its own
  // window and plugin.
  for (const auto& [window, by_plugin] : grants)
    for (const auto& [plugin, grant] : by_plugin)
      for (const auto& command : grant.allow)
        if (!grant.deny.contains(command)) authority.allowed_.emplace(window, plugin, command);
  return authority;
}

bool Authority::allows(std::string_view window, std::string_view plugin, std::string_view command) const {
  return allowed_.find(std::tuple<std::string_view, std::string_view, std::string_view>(window, plugin, command)) !=
         allowed_.end();
}

}  // namespace tallowmere::bridge
