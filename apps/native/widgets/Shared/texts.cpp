/*
 * Supplies the widgets' built-in texts in four languages and their colours for the dark and light
 * schemes, all from constants. A text request carries a language code, which language takes from
 * GLib's locale list when the caller has none, and pick then selects the matching column. A colour
 * request goes through by, which returns one of two values. Nothing is cached between calls.
 */
#include "texts.hpp"

#include <glib.h>

namespace tallowmere::extension {
namespace {

// The tables below fill this by position, so each must list its texts as English, Polish, German,
// French; a swapped pair would still compile.
struct Entry {
  const char* en;
  const char* pl;
  const char* de;
  const char* fr;
};

// Compares whole codes: "de" finds German, but "de_AT" falls to English, so a locale name has to
// pass through languageOf first.
std::string pick(const Entry& e, std::string_view language) {
  if (language == "pl") return e.pl;
  if (language == "de") return e.de;
  if (language == "fr") return e.fr;
  return e.en;
}

constexpr Entry kWidgetName{"FIRE progress", "Postęp do FIRE", "FIRE-Fortschritt", "Progression FIRE"};
constexpr Entry kWidgetDescription{
    "How much of your FIRE number you have and when you reach it.",
    "Ile procent liczby FIRE już masz i kiedy ją osiągniesz.",
    "Wie viel deiner FIRE-Zahl du hast und wann du sie erreichst.",
    "La part de ton objectif FIRE atteinte et la date prévue.",
};
constexpr Entry kOpenApp{
    "Open Brannoway to show your FIRE progress.",
    "Otwórz Brannoway, aby pokazać postęp do FIRE.",
    "Öffne Brannoway, um deinen FIRE-Fortschritt zu sehen.",
    "Ouvre Brannoway pour afficher ta progression FIRE.",
};
constexpr Entry kShortTitle{"To FIRE", "Do FIRE", "Bis FIRE", "Vers FIRE"};
constexpr Entry kResultsName{"Results by period", "Wynik w okresach", "Ergebnis nach Zeitraum",
                             "Résultats par période"};
constexpr Entry kResultsDescription{
    "Today, yesterday, week, month and year from your latest app update.",
    "Dziś, wczoraj, tydzień, miesiąc i rok z ostatniej aktualizacji aplikacji.",
    "Heute, gestern, Woche, Monat und Jahr aus der letzten App-Aktualisierung.",
    "Aujourd\u2019hui, hier, semaine, mois et année depuis la dernière actualisation de l\u2019application.",
};
constexpr Entry kOpenResults{
    "Open Brannoway to update your results.",
    "Otwórz Brannoway, aby odświeżyć wyniki.",
    "Öffne Brannoway, um deine Ergebnisse zu aktualisieren.",
    "Ouvre Brannoway pour actualiser tes résultats.",
};

// The dark colour comes first, although Scheme lists Light first; swapped arguments would compile
// unnoticed.
Rgb by(Scheme scheme, Rgb dark, Rgb light) { return scheme == Scheme::Dark ? dark : light; }

}  // namespace

std::string FallbackText::languageOf(std::string_view first) {
  // substr shortens the count to what is there, so an empty or one-letter entry does not throw.
  // "pl-PL" gives "pl", while "C" matches nothing and ends as "en". The comparison is
  // case-sensitive.
  std::string_view code = first.substr(0, 2);
  if (code == "pl" || code == "de" || code == "fr") return std::string(code);
  return "en";
}

std::string FallbackText::language() {
  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG, in that order; "C" when none is set.
  const gchar* const* names = g_get_language_names();
  // Only the first preference counts: with LANGUAGE=it:de the result is "en", although German
  // comes second.
  return languageOf(names && names[0] ? names[0] : "");
}

std::string FallbackText::widgetName(std::string_view l) { return pick(kWidgetName, l); }
std::string FallbackText::widgetDescription(std::string_view l) { return pick(kWidgetDescription, l); }
std::string FallbackText::openApp(std::string_view l) { return pick(kOpenApp, l); }
std::string FallbackText::shortTitle(std::string_view l) { return pick(kShortTitle, l); }
std::string FallbackText::resultsName(std::string_view l) { return pick(kResultsName, l); }
std::string FallbackText::resultsDescription(std::string_view l) { return pick(kResultsDescription, l); }
std::string FallbackText::openResults(std::string_view l) { return pick(kOpenResults, l); }

// For example, accent is F0 7B 55 in the dark scheme and EB 70 49 in the light one.
Rgb Theme::accent(Scheme s) { return by(s, {0xF0, 0x7B, 0x55}, {0xEB, 0x70, 0x49}); }
Rgb Theme::ink(Scheme s) { return by(s, {0xF5, 0xF0, 0xE7}, {0x14, 0x22, 0x36}); }
Rgb Theme::muted(Scheme s) { return by(s, {0xA8, 0xB3, 0xC2}, {0x5F, 0x6B, 0x7C}); }
Rgb Theme::background(Scheme s) { return by(s, {0x12, 0x1F, 0x2F}, {0xFF, 0xFD, 0xF9}); }
Rgb Theme::track(Scheme s) { return by(s, {0x2A, 0x3A, 0x4F}, {0xEF, 0xE9, 0xDF}); }

Rgb systemGreen(Scheme s) { return by(s, {0x30, 0xD1, 0x58}, {0x34, 0xC7, 0x59}); }
Rgb systemRed(Scheme s) { return by(s, {0xFF, 0x45, 0x3A}, {0xFF, 0x3B, 0x30}); }

}  // namespace tallowmere::extension
