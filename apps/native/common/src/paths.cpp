/*
 * Works out the per-user directories from the XDG variables, the home directory and the
 * user-dirs.dirs file, and creates directory chains. The lookups build on one another, from home
 * to data directory to application directory, and pass an error from the home lookup on unchanged.
 * They only compute paths; creating a directory is a separate call.
 */
#include "common/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace tallowmere::common {
namespace {

// An unset variable and an empty one look the same to callers.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The value of KEY="..." in a user-dirs.dirs file: "$HOME/..." or an absolute path.
std::string user_dir_entry(const std::string& file, std::string_view key, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    // The prefix already contains the opening quote, so the length test demands a second one: a
    // line ending right after `="` would otherwise pass its opening quote off as the closing one.
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME/")) return join_path(home, value.substr(6));
    if (value.starts_with("/")) return value;
    // The first well-formed line for the key decides; a relative value counts as no entry, and the
    // caller falls back to its default.
    return {};
  }
  return {};
}

}  // namespace

// Leaves exactly one slash at the joint: "/a//" and "/b" give "/a/b", and "/" and "b" give "/b".
// With an empty `dir` the result is relative, as `name` loses its leading slashes.
std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty()) return std::string(name);
  if (out != "/") out += '/';
  out += name;
  return out;
}

std::expected<std::string, std::string> home_dir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry is reported as 0 with `found` null, hence both tests. The strings of the entry
  // live in `buffer`, so the path is copied before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::string(found->pw_dir);
  return std::unexpected(std::string("unable to resolve the home directory"));
}

std::expected<std::string, std::string> user_data_home() {
  std::string xdg = env("XDG_DATA_HOME");
  // The XDG rules call for absolute paths, so a relative value is ignored as if unset.
  if (xdg.starts_with("/")) return xdg;
  auto home = home_dir();
  if (!home) return home;
  return join_path(*home, ".local/share");
}

std::expected<std::string, std::string> app_data_dir() {
  auto base = user_data_home();
  if (!base) return base;
  return join_path(*base, kAppIdentifier);
}

std::expected<std::string, std::string> app_group_dir() {
  auto base = user_data_home();
  if (!base) return base;
  return join_path(*base, kAppGroupIdentifier);
}

std::expected<std::string, std::string> downloads_dir() {
  auto home = home_dir();
  if (!home) return home;
  std::string config = env("XDG_CONFIG_HOME");
  if (!config.starts_with("/")) config = join_path(*home, ".config");
  std::string dir = user_dir_entry(join_path(config, "user-dirs.dirs"), "XDG_DOWNLOAD_DIR", *home);
  if (!dir.empty()) return dir;
  return join_path(*home, "Downloads");
}

std::expected<void, std::string> create_private_dirs(const std::string& path) {
  if (path.empty()) return std::unexpected(std::string("empty directory path"));
  // Walk down from the root, creating each missing component.
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from `pos + 1` steps over the leading slash: "/a/b" yields "/a", then the whole
    // path once no slash is left, which also ends the loop.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (part.empty() || part == "/") continue;
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected("Not a directory: " + part);
      continue;
    }
    if (errno != ENOENT) return std::unexpected(std::string(std::strerror(errno)) + ": " + part);
    // EEXIST is accepted because another process may create the directory after the stat above.
    // Mode 0700 applies to new directories only; existing ones keep theirs.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(std::string(std::strerror(errno)) + ": " + part);
  }
  return {};
}

}  // namespace tallowmere::common
