// Shared pieces of the widget extension's tests: a snapshot as the desktop
// program writes it, a private data home, and environment variables that are
// put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tallowmere::extension::testing {

// The Polish snapshot in the desktop program's own encoding (sorted keys).
inline nlohmann::json polishSnapshot() {
  return nlohmann::json::parse(R"({
    "fire":{"capitalText":"1,57 mln zł","dateLong":"wrzesień 2041","dateShort":"wrz 2041","percent":61,
            "percentText":"61%","remaining":"za 14 lat 10 mies.","status":"ready","targetText":"2,57 mln zł"},
    "generatedAt":"2026-11-11T09:00:00Z",
    "labels":{"asOf":"stan na {date}","beyondHorizon":"Poza horyzontem planu","capitalOf":"Kapitał {capital} z {target}",
              "fireDate":"Data FIRE","longTitle":"Postęp do FIRE","reached":"Masz liczbę FIRE","setUp":"Ustaw",
              "shortTitle":"Do FIRE","unconfigured":"Ustaw cel FIRE, a pokażemy, ile Ci brakuje."},
    "locale":"pl",
    "periods":{"asOfDay":"2026-11-11","currency":"PLN","rows":[
      {"key":"today","label":"Dziś","percentText":"−1,57%","tone":-1,"valueText":"−1 028,76 zł"},
      {"key":"yesterday","label":"Wczoraj","percentText":"0,00%","tone":0,"valueText":"0,00 zł"},
      {"key":"year","label":"Rok","percentText":"+19,18%","tone":1,"valueText":"+12 734,17 zł"}],
      "title":"Wynik w okresach"},
    "version":1,
    "workspaceName":"Nasz dom"})");
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A temporary directory used as XDG_DATA_HOME.
class DataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tallowmere-widget-ext-XXXXXX";
    root = ::mkdtemp(pattern);
    env.set("XDG_DATA_HOME", root.string());
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path root;
  ScopedEnv env;
};

}  // namespace tallowmere::extension::testing
