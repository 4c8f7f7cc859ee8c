// The widgets' own texts (needed before any snapshot exists) and colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere::extension {

enum class Scheme { Light, Dark };

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  double red() const { return r / 255.0; }
  double green() const { return g / 255.0; }
  double blue() const { return b / 255.0; }
  bool operator==(const Rgb&) const = default;
};

class FallbackText {
 public:
  // "pl", "de" or "fr" when the user's first preferred language is one of
  // them, else "en"; read from the environment on every call.
  static std::string language();
  // The same rule for one preferred-language entry ("de_AT.UTF-8", "pl-PL";
  // empty when there is none).
  static std::string languageOf(std::string_view firstPreferred);

  static std::string widgetName() { return widgetName(language()); }
  static std::string widgetDescription() { return widgetDescription(language()); }
  static std::string openApp() { return openApp(language()); }
  static std::string shortTitle() { return shortTitle(language()); }
  static std::string resultsName() { return resultsName(language()); }
  static std::string resultsDescription() { return resultsDescription(language()); }
  static std::string openResults() { return openResults(language()); }

  // The text in `language`, or the English one when the table has none.
  static std::string widgetName(std::string_view language);
  static std::string widgetDescription(std::string_view language);
  static std::string openApp(std::string_view language);
  static std::string shortTitle(std::string_view language);
  static std::string resultsName(std::string_view language);
  static std::string resultsDescription(std::string_view language);
  static std::string openResults(std::string_view language);
};

// Five colours, each chosen by the colour scheme.
class Theme {
 public:
  static Rgb accent(Scheme scheme);
  static Rgb ink(Scheme scheme);
  static Rgb muted(Scheme scheme);
  static Rgb background(Scheme scheme);
  static Rgb track(Scheme scheme);
};

// The positive and negative result colours of each scheme.
Rgb systemGreen(Scheme scheme);
Rgb systemRed(Scheme scheme);

}  // namespace tallowmere::extension
