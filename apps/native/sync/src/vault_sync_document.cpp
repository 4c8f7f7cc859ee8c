/*
 * Checks a parsed sync document against a numbered list of rules and parses the decimal strings it
 * carries into scaled integers. Validation runs in one pass: workspace record and settings first,
 * then the entity collections, whose ids are gathered into sets, and then the references,
 * transactions and financing that are looked up in those sets. The sets and maps hold views and
 * pointers into the JSON tree, so the document must stay alive and unchanged during the call. The
 * step that gathers ids has to come before the later ones, which iterate the collections and read
 * ids without checking their shape again.
 */
#include "sync/vault_sync_document.hpp"

#include "sync/vault_sync.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tallowmere::vault_sync_document {

namespace {

using nlohmann::json;
using IdSet = std::unordered_set<std::string_view>;

// The largest magnitude accepted, 10^30 - 1 units. A unit is 10^-10, so this stands for 20 whole
// digits and 10 decimals, all nines. It is built by multiplication in a constant expression
// instead of being written as one literal.
constexpr Decimal kMaxDecimal = [] {
  Decimal value = 1;
  for (int i = 0; i < 30; ++i) value *= 10;
  return value - 1;
}();

// Every failure carries the same message, so a caller cannot tell which rule was broken, and the
// order of checks inside a rule does not change the result.
std::unexpected<std::string> invalid() { return std::unexpected(std::string(kInvalidDocument)); }

// The member `key` of `object`; null when `object` is no object or has no
// such key (a member holding JSON null is present).
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool is_string(const json* value) { return value != nullptr && value->is_string(); }
// Treats a missing member and an explicit JSON null alike. Rules that must tell the two apart
// compare the pointer with nullptr instead.
bool absent_or_null(const json* value) { return value == nullptr || value->is_null(); }
// Needs a non-null pointer to a JSON string, because get_ref throws on another type; callers test
// with is_string first. The reference points into the document and no text is copied.
const std::string& text(const json* value) { return value->get_ref<const std::string&>(); }

bool is_integer_kind(const json& value) { return value.is_number_integer(); }  // signed or unsigned

// The integer of a JSON integer (not a floating-point number) when it fits.
std::optional<std::int64_t> integer_of(const json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and a value above
  // INT64_MAX must be refused before the cast to a signed type.
  if (value.is_number_unsigned()) {
    const auto raw = value.get<std::uint64_t>();
    if (raw > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(raw);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// A JSON 1 passes, while 1.0, "1" and true do not, since only the integer kinds are accepted.
bool is_integer_one(const json* value) {
  if (value == nullptr || !is_integer_kind(*value)) return false;
  auto number = integer_of(*value);
  return number && *number == 1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_currency_code(const json* value) {
  if (!is_string(value)) return false;
  const std::string& code = text(value);
  if (code.size() != 3) return false;
  for (char c : code) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// Code points of a UTF-8 text (the JSON reader has already checked it).
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the number of continuation bytes. For the bytes C5 BC, extra is 1, the
    // lead contributes 0x05, and (0x05 << 6) | 0x3C gives U+017C.
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    ++i;
    // The bound on i keeps the loop inside the text even if a sequence were cut short at its end.
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    }
    out.push_back(cp);
  }
  return out;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// An empty list counts as blank, so callers that refuse blank text refuse empty text as well.
bool blank(const std::vector<char32_t>& points) {
  for (char32_t c : points) {
    if (!is_unicode_space(c)) return false;
  }
  return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be known to be 1 to 12, since it indexes the table directly.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Fixed-width decimal digits at `text[at, at + width)`.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t width) {
  // Text that is too short gives no value instead of a read past the end. Signs and blanks are
  // refused too, because each position must hold a digit.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// YYYY-MM-DD at the start of `text` forming a real calendar day.
bool calendar_date_prefix(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  auto year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
  // The order matters: the month range is tested before days_in_month uses the month as an index.
  // 2024-02-29 passes, 2023-02-29 fails because that February has 28 days.
  return year && month && day && *month >= 1 && *month <= 12 && *day >= 1 && *day <= days_in_month(*year, *month);
}

bool is_calendar_date(std::string_view text) { return text.size() == 10 && calendar_date_prefix(text); }

// An RFC 3339 date-time: full-date "T" partial-time (optional fraction) and
// a zone offset ("Z" or +HH:MM / -HH:MM). "T" and "Z" may be lower case, and
// a blank may separate date and time.
bool is_rfc3339(std::string_view text) {
  // Nineteen characters of date and time plus at least one for the zone make 20, so the fixed
  // positions read below exist.
  if (!calendar_date_prefix(text) || text.size() < 20) return false;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
  auto hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
  if (!hour || !minute || !second || text[13] != ':' || text[16] != ':') return false;
  // Second 60 is let through for leap seconds, at any hour and minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return false;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    // Steps past the point and remembers where the fraction begins, so that a point without digits
    // can be refused. In 2024-02-29T12:30:00.5+01:00 the scan stops at index 21 and leaves
    // "+01:00" as the zone.
    const std::size_t start = ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == start) return false;
  }
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") return true;
  // An empty zone ends here as well, so a time without an offset is refused.
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
  auto zone_hour = digits_at(zone, 1, 2), zone_minute = digits_at(zone, 4, 2);
  return zone_hour && zone_minute && *zone_hour <= 23 && *zone_minute <= 59;
}

// A floating-point text: optional sign, digits with an optional point (at
// least one digit in all), optional exponent. Only finite values above zero
// matter to the caller, so the infinity and not-a-number spellings are
// refused here.
std::optional<double> parse_float(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // std::from_chars does not accept a leading plus, so it is cut off here; a minus stays. Reading
  // text[0] needs a non-empty text, which quantity_of ensures.
  const std::string_view body = text.substr(text[0] == '+' ? 1 : 0);
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
  }
  // One digit on either side of the point is enough, so "5." and ".5" both pass here, whereas
  // decimal() refuses them.
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Overflow is not finite and underflow is not above zero: both fail
    // the caller's checks alike.
    return 0.0;
  }
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

// A number of a JSON number or of a floating-point text.
std::optional<double> quantity_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  // JSON numbers are taken as they are, without a check for sign or zero; the range test is left
  // to the caller.
  if (value->is_number()) return value->get<double>();
  if (value->is_string() && !text(value).empty()) return parse_float(text(value));
  return std::nullopt;
}

// The minimum counts units of 10^-10, not whole numbers. A minimum of 1 therefore means "greater
// than zero", and 0 means "not negative". JSON numbers fail, because decimal() reads only strings.
bool decimal_at_least(const json* value, Decimal minimum) {
  if (value == nullptr) return false;
  auto amount = decimal(*value);
  return amount && *amount >= minimum;
}

// Rule 9.
bool value_format_settings_ok(const json* settings) {
  if (absent_or_null(settings)) return true;
  if (!settings->is_object()) return false;
  static const std::unordered_map<std::string_view, std::vector<std::string_view>> kAllowed = {
      {"numberStyle",
       {"LANGUAGE", "SPACE_COMMA", "COMMA_DOT", "DOT_COMMA", "APOSTROPHE_DOT", "SPACE_DOT", "PLAIN_COMMA",
        "PLAIN_DOT"}},
      {"currencyDisplay", {"CODE", "SYMBOL"}},
      {"currencyPosition", {"AFTER", "BEFORE"}},
  };
  for (const auto& [key, value] : settings->items()) {
    auto allowed = kAllowed.find(key);
    // An unknown key makes the whole settings object invalid, so a new setting has to be added to
    // the table first. Keys that are left out are fine, and an empty object passes.
    if (allowed == kAllowed.end() || !value.is_string()) return false;
    bool listed = false;
    for (auto option : allowed->second) listed = listed || value.get_ref<const std::string&>() == option;
    if (!listed) return false;
  }
  return true;
}

// Rule 10, one element.
bool retirement_setting_ok(const json& setting) {
  const json* year = member(setting, "year");
  const json* limit = member(setting, "limit");
  const json* owner_key = member(setting, "ownerKey");
  const json* tax_rate = member(setting, "taxRate");
  const json* account_type = member(setting, "accountType");
  const json* variant = member(setting, "variant");
  // All six members must be present, even year and limit, which may hold JSON null.
  if (!year || !limit || !owner_key || !tax_rate || !account_type || !variant) return false;
  if (!variant->is_string() || !account_type->is_string() || !owner_key->is_string() || !tax_rate->is_number()) {
    return false;
  }
  const std::string& kind = text(account_type);
  const std::string& variant_text = text(variant);
  // With a year, both account types are possible and BUSINESS starts at 2021. Without one, only
  // IKZE with DEFAULT or BUSINESS is left, and the limit must be null too.
  if (!year->is_null()) {
    auto value = is_integer_kind(*year) ? integer_of(*year) : std::nullopt;
    if (!value || *value < 2000 || *value > 2200) return false;
    if (variant_text == "BUSINESS" && *value < 2021) return false;
    if (kind != "IKZE" && kind != "IKE") return false;
  } else if (kind != "IKZE" || variant_text == "INHERIT" || !limit->is_null()) {
    return false;
  }
  if (variant_text != "DEFAULT" && variant_text != "INHERIT" && variant_text != "BUSINESS") return false;
  if (kind == "IKE" && variant_text != "DEFAULT") return false;
  const auto owner_points = code_points(text(owner_key));
  // The length limit counts code points, not bytes, so 200 two-byte letters still fit.
  if (blank(owner_points) || owner_points.size() > 200) return false;
  const double rate = tax_rate->get<double>();
  if (!std::isfinite(rate) || rate < 0 || rate > 100) return false;
  if (!limit->is_null()) {
    if (!limit->is_number()) return false;
    const double amount = limit->get<double>();
    if (!std::isfinite(amount) || amount < 0 || amount > 1'000'000'000) return false;
    // Binary fractions are rarely exact, so the hundredfold is compared with its nearest integer
    // within a small tolerance. 0.25 gives 25 and passes; 0.125 gives 12.5, which is 0.5 away from
    // 13, and fails.
    const double hundredfold = amount * 100;
    if (std::fabs(hundredfold - std::round(hundredfold)) > 0.00001) return false;  // at most two decimals
  }
  return true;
}

// Rule 11 for one collection: an array of objects with distinct non-empty
// string ids. `ids` receives them.
bool collect_ids(const json* collection, IdSet& ids) {
  if (collection == nullptr || !collection->is_array()) return false;
  ids.reserve(collection->size());
  for (const auto& element : *collection) {
    // An element that is no object yields null here and is refused. After success each element is
    // known to be an object with a string id, which later steps depend on.
    const json* id = member(element, "id");
    if (!is_string(id) || text(id).empty()) return false;
    // The set stores a view of the string inside the document. A failed insert means that the id
    // has already occurred in this collection.
    if (!ids.insert(text(id)).second) return false;
  }
  return true;
}

// Rule 13.2.
bool position_transfer_ok(const json* transfer, const IdSet& accounts, const IdSet& transactions) {
  // Most members below are mandatory once a transfer object exists; a missing or null transfer
  // skips them all.
  if (absent_or_null(transfer)) return true;
  if (!transfer->is_object()) return false;
  const json* direction = member(*transfer, "direction");
  if (!is_integer_one(member(*transfer, "schemaVersion")) || !is_string(direction)) return false;
  if (text(direction) != "IN" && text(direction) != "OUT" && text(direction) != "FEE") return false;
  const json* acquired_at = member(*transfer, "acquiredAt");
  const json* nbp_date = member(*transfer, "nbpDate");
  if (!is_string(member(*transfer, "groupId")) || !is_string(member(*transfer, "requestKey")) ||
      !is_string(acquired_at) || !is_string(nbp_date)) {
    return false;
  }
  // The acquisition time may be a full date-time or a plain date, while nbpDate below must be a
  // plain date.
  if (!is_rfc3339(text(acquired_at)) && !is_calendar_date(text(acquired_at))) return false;
  if (!is_calendar_date(text(nbp_date))) return false;
  if (!decimal_at_least(member(*transfer, "nbpRate"), 1)) return false;
  // costCurrency is checked as a decimal amount like the other two, not as a currency code.
  for (const char* key : {"costCurrency", "costBase", "costPln"}) {
    if (!decimal_at_least(member(*transfer, key), 0)) return false;
  }
  const json* flow_base = member(*transfer, "flowBase");
  // Tests only whether the text parses. The result is an expected, so "0" and negative amounts
  // pass.
  if (flow_base == nullptr || !decimal(*flow_base)) return false;
  const json* asset_kind = member(*transfer, "assetKind");
  // Only CASH brings further demands: a currency code and an amount above zero. Another kind, or
  // none, is accepted without them.
  if (is_string(asset_kind) && text(asset_kind) == "CASH") {
    if (!is_currency_code(member(*transfer, "cashCurrency"))) return false;
    if (!decimal_at_least(member(*transfer, "cashAmount"), 1)) return false;
  }
  const json* source = member(*transfer, "sourceAccountId");
  const json* target = member(*transfer, "targetAccountId");
  const json* original = member(*transfer, "originalPurchaseId");
  return is_string(source) && accounts.contains(text(source)) && is_string(target) &&
         accounts.contains(text(target)) && is_string(original) && transactions.contains(text(original));
}

// Rule 12: every element of `rows` (when present) refers by `field` to an
// id of `target` (null when that collection is absent).
bool references_ok(const json* rows, const char* field, const IdSet* target, bool optional) {
  // The rows have already passed collect_ids, so a non-null pointer here is an array.
  if (rows == nullptr) return true;
  for (const auto& row : *rows) {
    const json* reference = member(row, field);
    if (optional && absent_or_null(reference)) continue;
    // A null target makes each remaining reference fail, while an empty list of rows still passes.
    // A row may refer to its own id, since membership in the set is the whole test.
    if (!is_string(reference) || target == nullptr || !target->contains(text(reference))) return false;
  }
  return true;
}

// Rule 14 for one collection.
bool financing_ok(const json* holders, const IdSet* positions) {
  if (holders == nullptr) return true;
  for (const auto& holder : *holders) {
    const json* financing = member(holder, "financing");
    // Only a missing member is skipped; an explicit JSON null is no array and fails on the next
    // line.
    if (financing == nullptr) continue;
    if (!financing->is_array()) return false;
    // An empty list is valid even when the document has no balancePositions; one entry is enough
    // to require that collection.
    if (financing->empty()) continue;
    if (positions == nullptr) return false;
    for (const auto& entry : *financing) {
      const json* position = member(entry, "positionId");
      if (!is_string(position) || !positions->contains(text(position))) return false;
    }
  }
  return true;
}

}  // namespace

// Reads sign, digits, optional fraction and optional exponent, and returns the value in units of
// 10^-10. Digits beyond the tenth decimal are rounded, not refused. "12.5" becomes digits "125"
// with shift 0 - 1 + 10 = 9, hence 125,000,000,000 units.
std::expected<Decimal, std::string> decimal(const json& value) {
  if (!value.is_string()) return invalid();
  std::string_view rest = value.get_ref<const std::string&>();
  if (rest.empty() || rest.size() > 70) return invalid();
  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  // Exponent.
  const std::size_t letter = rest.find_first_of("eE");
  std::int64_t exponent = 0;
  if (letter != std::string_view::npos) {
    std::string_view digits = rest.substr(letter + 1);
    if (digits.find_first_of("eE") != std::string_view::npos) return invalid();
    bool exponent_negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      exponent_negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return invalid();
    for (char c : digits) {
      if (!is_digit(c)) return invalid();
      exponent = exponent * 10 + (c - '0');
      // Stopping inside the loop also keeps the accumulator from overflowing on a long run of
      // digits.
      if (exponent > static_cast<std::int64_t>(INT32_MAX) + 1) return invalid();  // beyond a 32-bit integer
    }
    if (exponent_negative) exponent = -exponent;
    if (exponent > INT32_MAX) return invalid();
    if (exponent < -40 || exponent > 40) return invalid();
    rest = rest.substr(0, letter);
  }
  // Integer and fraction digits.
  const std::size_t point = rest.find('.');
  std::string_view whole = rest, fraction;
  if (point != std::string_view::npos) {
    whole = rest.substr(0, point);
    fraction = rest.substr(point + 1);
    if (fraction.empty() || fraction.find('.') != std::string_view::npos) return invalid();
  }
  // A digit is needed before the point as well as after it, so ".5" and "5." are both refused.
  if (whole.empty()) return invalid();
  for (char c : whole) {
    if (!is_digit(c)) return invalid();
  }
  for (char c : fraction) {
    if (!is_digit(c)) return invalid();
  }
  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits.append(whole).append(fraction);
  // Leading zeros must go, because the limits below count significant digits. For an all-zero text
  // find_first_not_of returns npos, and the min turns that into erasing everything.
  digits.erase(0, std::min(digits.size(), digits.find_first_not_of('0')));
  // The power of ten that turns the bare digits into units: the exponent, less the decimals
  // already written, plus the ten that a unit holds.
  const std::int64_t shift = exponent - static_cast<std::int64_t>(fraction.size()) + 10;

  Decimal units = 0;
  if (shift >= 0) {
    if (!digits.empty()) {
      // Checked before multiplying, so the accumulator never exceeds 30 digits. Zero has no digits
      // left and skips this, whatever its exponent.
      if (static_cast<std::int64_t>(digits.size()) + shift > 30) return invalid();
      for (char c : digits) units = units * 10 + (c - '0');
      for (std::int64_t i = 0; i < shift; ++i) units *= 10;
    }
  } else {
    // The number of leading digits that survive the cut. "0.00000000005" has shift -1 and one
    // digit, so kept is 0 and its 5 rounds up to one unit. A negative kept means less than a tenth
    // of a unit, which becomes zero.
    const std::int64_t kept = static_cast<std::int64_t>(digits.size()) + shift;
    if (kept > 30) return invalid();
    if (kept >= 0) {
      for (std::int64_t i = 0; i < kept; ++i) units = units * 10 + (digits[i] - '0');
      if (digits[kept] >= '5') units += 1;  // half away from zero
    }
  }
  // Rounding can carry thirty nines up to 10^30, which the digit count above does not catch.
  if (units > kMaxDecimal) return invalid();
  return negative ? -units : units;
}

// Accepts any JSON value: one that is no object already fails at the workspace lookup. Success is
// an empty expected.
std::expected<void, std::string> validate(const json& document, std::string_view expected_workspace_id) {
  // 1. to 8.: the workspace record and the top-level settings.
  const json* workspace = member(document, "workspace");
  if (workspace == nullptr || !workspace->is_object()) return invalid();
  if (!is_integer_one(member(document, "version"))) return invalid();
  const json* id = member(*workspace, "id");
  if (!is_string(id) || !vault_sync::equal_ignoring_ascii_case(text(id), expected_workspace_id)) return invalid();
  const json* name = member(*workspace, "name");
  if (!is_string(name) || blank(code_points(text(name)))) return invalid();
  if (!is_currency_code(member(*workspace, "baseCurrency"))) return invalid();
  const json* timezone = member(*workspace, "timezone");
  // The time zone is limited by bytes and is not compared with a list of zone names.
  if (!is_string(timezone) || text(timezone).empty() || text(timezone).size() > 128) return invalid();
  const json* fire_plan = member(document, "firePlan");
  if (fire_plan == nullptr || !fire_plan->is_object() || !is_string(member(document, "cashAssetClass"))) {
    return invalid();
  }
  const json* updated_at = member(document, "updatedAt");
  const json* snapshot_as_of = member(document, "syncSnapshotAsOf");
  if (!is_string(updated_at) || !is_rfc3339(text(updated_at)) || !is_string(snapshot_as_of) ||
      !is_rfc3339(text(snapshot_as_of))) {
    return invalid();
  }

  // 9. and 10.: workspace settings.
  if (!value_format_settings_ok(member(*workspace, "valueFormatSettings"))) return invalid();
  // Unlike valueFormatSettings, an explicit null is refused here; only leaving the member out
  // skips the rule.
  if (const json* settings = member(*workspace, "retirementContributionSettings")) {
    if (!settings->is_array()) return invalid();
    for (const auto& setting : *settings) {
      if (!retirement_setting_ok(setting)) return invalid();
    }
  }

  // 11. Collections and their identifier sets.
  struct Collection {
    const char* key;
    bool required;
    // Stays null when an optional collection is missing, which keeps that case apart from a
    // collection that is present but empty.
    const json* value = nullptr;
    IdSet ids;
  };
  Collection collections[] = {
      {"portfolios", true},  {"accounts", true},          {"assetClasses", true},     {"propertyTypes", true},
      {"transactions", true}, {"properties", true},       {"benchmarks", true},       {"people", false},
      {"balancePositions", false}, {"balanceSnapshots", false}, {"wealthAssets", false},
  };
  for (auto& collection : collections) {
    collection.value = member(document, collection.key);
    if (collection.value == nullptr) {
      if (collection.required) return invalid();
      continue;
    }
    // Applies to optional collections as well: once present, they must be arrays with valid ids,
    // so JSON null fails.
    if (!collect_ids(collection.value, collection.ids)) return invalid();
  }
  auto find = [&](std::string_view key) -> Collection& {
    for (auto& collection : collections) {
      if (key == collection.key) return collection;
    }
    return collections[0];  // every caller names a listed key
  };
  Collection& accounts = find("accounts");
  Collection& transactions = find("transactions");
  Collection& positions = find("balancePositions");
  // Passes a missing collection on as null, so that a reference into it is refused by
  // references_ok and financing_ok.
  auto ids_of = [](const Collection& collection) { return collection.value != nullptr ? &collection.ids : nullptr; };

  // 12. References.
  struct Reference {
    const char* rows;
    const char* field;
    const char* target;
    bool optional;
  };
  static constexpr Reference kReferences[] = {
      {"accounts", "portfolioId", "portfolios", false},
      {"accounts", "ownerPersonId", "people", true},
      {"accounts", "linkedAccountId", "accounts", true},
      {"transactions", "accountId", "accounts", false},
      {"balancePositions", "accountId", "accounts", false},
      {"balancePositions", "linkedPositionId", "balancePositions", true},
      {"balanceSnapshots", "accountId", "accounts", false},
      {"balanceSnapshots", "positionId", "balancePositions", false},
      {"properties", "propertyTypeId", "propertyTypes", true},
  };
  for (const auto& reference : kReferences) {
    if (!references_ok(find(reference.rows).value, reference.field, ids_of(find(reference.target)),
                       reference.optional)) {
      return invalid();
    }
  }

  // 13. Transactions: sale allocations and position transfers.
  std::unordered_map<std::string_view, const json*> by_id;
  by_id.reserve(transactions.value->size());
  // Reading the id without a test relies on step 11, which proved it to be a non-empty, unique
  // string.
  for (const auto& transaction : *transactions.value) by_id.emplace(text(member(transaction, "id")), &transaction);
  for (const auto& transaction : *transactions.value) {
    if (const json* allocations = member(transaction, "saleAllocations")) {
      if (!allocations->is_array()) return invalid();
      // Created anew for each sale: one sale may name a purchase only once, but different sales
      // may name the same purchase.
      std::unordered_set<std::string_view> allocated;
      for (const auto& allocation : *allocations) {
        const json* purchase_id = member(allocation, "purchaseTransactionId");
        if (!is_string(purchase_id)) return invalid();
        auto purchase = by_id.find(text(purchase_id));
        if (purchase == by_id.end()) return invalid();
        auto quantity = quantity_of(member(allocation, "quantity"));
        if (!quantity) return invalid();
        if (!allocated.insert(text(purchase_id)).second) return invalid();
        const json* purchase_account = member(*purchase->second, "accountId");
        const json* sale_account = member(transaction, "accountId");
        // Compares the JSON values themselves, not the pointers, so sale and purchase must name
        // the same account with identical spelling.
        if (purchase_account == nullptr || sale_account == nullptr || *purchase_account != *sale_account) {
          return invalid();
        }
        // Also catches quantity texts outside the range of a double, which parse_float reports as
        // 0.0.
        if (!std::isfinite(*quantity) || *quantity <= 0) return invalid();
      }
    }
    if (!position_transfer_ok(member(transaction, "positionTransfer"), accounts.ids, transactions.ids)) {
      return invalid();
    }
  }

  // 14. Financing of properties and other wealth.
  if (!financing_ok(find("properties").value, ids_of(positions)) ||
      !financing_ok(find("wealthAssets").value, ids_of(positions))) {
    return invalid();
  }

  // 15. and 16.: market data and analysis shapes.
  for (const char* key : {"valuations", "marketPrices", "exchangeRates"}) {
    const json* rows = member(document, key);
    if (rows == nullptr) continue;
    if (!rows->is_array()) return invalid();
    for (const auto& row : *rows) {
      if (!row.is_object()) return invalid();
    }
  }
  for (const char* key : {"currentQuotes", "firePublicRules", "etfCompositions", "etfAnalysis", "history"}) {
    const json* value = member(document, key);
    if (!absent_or_null(value) && !value->is_object()) return invalid();
  }
  return {};
}

}  // namespace tallowmere::vault_sync_document
