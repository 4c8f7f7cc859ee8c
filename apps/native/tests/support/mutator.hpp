// Seeded mutation of valid inputs for the readers' drivers: each round takes
// a seed text and changes a few bytes (flips, inserts, deletes, repeats a
// slice, splices in a token readers find hard). The same seed number gives
// the same inputs; a driver runs rounds for a time budget, so a slower
// machine tries fewer inputs but judges each one the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::testing {

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  std::string mutate(std::string text) {
    static const std::vector<std::string_view> tokens = {
        "\"",    "\\",     "\\u0000", "\\ud800", "\\udc00x", "\\u00e9", std::string_view("\0", 1), "\xff",     "\xc3",   "\xed\xa0\x80",
        "{",     "}",      "[",       "]",       ",",        ":",       "1e400", "-1e400",   "1e-400", "-0",
        "01",    "1.",     ".5",      "1e",      "true",     "null",    "nul",   "9223372036854775808",
        "-9223372036854775809",       "\t",      "\n",       " ",       "\xEF\xBB\xBF",      "{}",     "[]"};
    const int edits = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < edits; ++i) {
      const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
      switch (pick(6)) {
        case 0:
          if (!text.empty() && at < text.size()) text[at] = static_cast<char>(text[at] ^ (1u << pick(8)));
          break;
        case 1:
          if (!text.empty() && at < text.size()) text.erase(at, 1 + pick(std::min<std::size_t>(8, text.size() - at)));
          break;
        case 2: text.insert(at, 1, static_cast<char>(pick(256))); break;
        case 3: {
          const auto token = tokens[pick(tokens.size())];
          text.insert(at, token.data(), token.size());
          break;
        }
        case 4:
          if (at < text.size()) {
            const std::size_t length = 1 + pick(std::min<std::size_t>(32, text.size() - at));
            text.insert(pick(text.size() + 1), text.substr(at, length));
          }
          break;
        default:
          if (at < text.size()) text.resize(at);
          break;
      }
    }
    return text;
  }

  std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(random_() % bound); }

 private:
  std::mt19937_64 random_;
};

// Runs `round` until `budget` has passed (at least `minimum` rounds), with
// the round number; answers the rounds run.
template <class Round>
std::size_t runFor(std::chrono::milliseconds budget, std::size_t minimum, Round round) {
  const auto until = std::chrono::steady_clock::now() + budget;
  std::size_t rounds = 0;
  while (rounds < minimum || std::chrono::steady_clock::now() < until) {
    if (!round(rounds)) break;
    ++rounds;
  }
  return rounds;
}

}  // namespace tallowmere::testing
