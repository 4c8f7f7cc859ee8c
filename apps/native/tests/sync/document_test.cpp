/*
 * Checks the gate a synchronised document must pass and the decimal reader it relies on. The
 * decimal test compares values as whole units of 10^-10, written out by units(). The document
 * tests start from base_document(), which is valid and has all the kinds of reference filled in,
 * then change one thing and let check() turn the verdict into "ok" or the error code. Because the
 * base passes first, a refusal can be put down to the change.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "sync/vault_sync_document.hpp"

namespace doc = tallowmere::vault_sync_document;
using nlohmann::json;

namespace {

// In lower case, while the base document carries the same id in upper case: the two must match
// without regard to case.
constexpr const char* kWorkspace = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The decimal's units as text, or the error.
std::string units(const json& value) {
  // Writes the digits out by hand, because a value may have 30 of them, far more than a 64-bit
  // number holds.
  auto result = doc::decimal(value);
  if (!result) return result.error();
  doc::Decimal v = *result;
  const bool negative = v < 0;
  // Made positive first, since the remainder of a negative number is negative in C++ and would not
  // give a digit.
  if (negative) v = -v;
  std::string out;
  // The body runs at least once, so zero comes out as "0" and not as an empty text.
  do {
    // Digits come off the low end, so each goes in front of those already written.
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return negative ? "-" + out : out;
}

// A document with one row in every collection and every kind of reference.
json base_document() {
  // The references depend on each other, which matters when changing a row. The sale x2 takes from
  // the purchase x1, and both are in account a1; the transfer x3 moves from a1 to a2 and names x1
  // as its original purchase; b2 links to b1 and finances the property r1. The quote list is null
  // and the valuation row has no id, both of which are accepted.
  return json::parse(R"({
    "version": 1,
    "workspace": {"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "name": "Home", "baseCurrency": "PLN",
                  "timezone": "Europe/Warsaw",
                  "retirementContributionSettings": [
                    {"year": 2024, "limit": 23472, "ownerKey": "me", "taxRate": 12, "accountType": "IKE",
                     "variant": "DEFAULT"}]},
    "cashAssetClass": "Cash",
    "firePlan": {},
    "updatedAt": "2026-03-01T10:00:00.000Z",
    "syncSnapshotAsOf": "2026-03-01T10:00:01+01:00",
    "portfolios": [{"id": "p1"}],
    "people": [{"id": "h1"}],
    "accounts": [{"id": "a1", "portfolioId": "p1", "ownerPersonId": "h1", "linkedAccountId": null},
                 {"id": "a2", "portfolioId": "p1", "linkedAccountId": "a1"}],
    "assetClasses": [{"id": "c1"}],
    "propertyTypes": [{"id": "t1"}],
    "transactions": [
      {"id": "x1", "accountId": "a1"},
      {"id": "x2", "accountId": "a1", "saleAllocations": [{"purchaseTransactionId": "x1", "quantity": "1e-3"}]},
      {"id": "x3", "accountId": "a2", "positionTransfer": {
        "schemaVersion": 1, "direction": "IN", "groupId": "g", "requestKey": "r",
        "acquiredAt": "2025-01-02", "nbpDate": "2025-01-01", "nbpRate": "4.0512", "costCurrency": "10",
        "costBase": "0", "costPln": "40.51", "flowBase": "-12.5", "assetKind": "CASH", "cashCurrency": "USD",
        "cashAmount": "10", "sourceAccountId": "a1", "targetAccountId": "a2", "originalPurchaseId": "x1"}}],
    "balancePositions": [{"id": "b1", "accountId": "a1"}, {"id": "b2", "accountId": "a1", "linkedPositionId": "b1"}],
    "balanceSnapshots": [{"id": "s1", "accountId": "a1", "positionId": "b1"}],
    "properties": [{"id": "r1", "propertyTypeId": "t1", "financing": [{"positionId": "b2"}]}],
    "wealthAssets": [{"id": "w1", "financing": []}],
    "benchmarks": [{"id": "k1"}],
    "valuations": [{}],
    "currentQuotes": null,
    "history": {"state": "READY"}
  })");
}

// Keeps the error code in the result, so a refusal with another code than expected also fails the
// test.
std::string check(const json& document) {
  auto result = doc::validate(document, kWorkspace);
  return result ? "ok" : result.error();
}

}  // namespace

TEST(SyncDocumentDecimal, ReadsUnitsOfTenToTheMinusTen) {
  // Twenty whole digits and ten decimals are the most a value can have: 30 digits in units.
  const std::string twenty_nines(20, '9');
  const std::string ten_nines(10, '9');
  struct Case {
    json value;
    std::string expected;
  };
  // A value is scaled by 10^10 and rounded once, half away from zero: "12.5" becomes 125000000000,
  // and "-0.00000000005" is half a unit and becomes -1. "-0.000000000049" is 0.49 of a unit and
  // becomes 0; rounding digit by digit would wrongly reach -1. Rounding can also carry past the
  // limit, so thirty nines followed by a 5 are refused and followed by a 4 accepted. 1e-40 reads
  // as zero while 1e-41 is refused, so the exponent has a bound of its own, and text longer than
  // 70 characters is refused even if all zeros.
  const Case cases[] = {
      {"12.5", "125000000000"},
      {"123.456e-3", "1234560000"},
      {"9.99999999995", "100000000000"},  // rounds up into the next whole number
      {"1e19", "100000000000000000000000000000"},
      {"1e20", "INVALID_SYNC_DOCUMENT"},
      {"-0.00000000004", "0"},
      {"-0.00000000005", "-1"},  // half away from zero
      {"0.00000000005", "1"},
      {"-0.000000000049", "0"},
      {"0.000000000005", "0"},
      {"+1E+02", "1000000000000"},
      {"000.000", "0"},
      {"-0", "0"},
      {"1e-40", "0"},
      {twenty_nines + "." + ten_nines, twenty_nines + ten_nines},
      {twenty_nines + "." + ten_nines + "5", "INVALID_SYNC_DOCUMENT"},  // carry into a 31st digit
      {twenty_nines + "." + ten_nines + "4", twenty_nines + ten_nines},
      {"1e40", "INVALID_SYNC_DOCUMENT"},
      {"1e41", "INVALID_SYNC_DOCUMENT"},
      {"1e-41", "INVALID_SYNC_DOCUMENT"},
      {"1e99999999999", "INVALID_SYNC_DOCUMENT"},
      {".5", "INVALID_SYNC_DOCUMENT"},
      {"5.", "INVALID_SYNC_DOCUMENT"},
      {"1e", "INVALID_SYNC_DOCUMENT"},
      {"1e+", "INVALID_SYNC_DOCUMENT"},
      {"1e2e3", "INVALID_SYNC_DOCUMENT"},
      {"1.2.3", "INVALID_SYNC_DOCUMENT"},
      {"+-1", "INVALID_SYNC_DOCUMENT"},
      {" 1", "INVALID_SYNC_DOCUMENT"},
      {"1 ", "INVALID_SYNC_DOCUMENT"},
      {"0x10", "INVALID_SYNC_DOCUMENT"},
      {"", "INVALID_SYNC_DOCUMENT"},
      {"+", "INVALID_SYNC_DOCUMENT"},
      {std::string(70, '0'), "0"},
      {std::string(71, '0'), "INVALID_SYNC_DOCUMENT"},
      {1, "INVALID_SYNC_DOCUMENT"},  // a JSON number is no decimal text
      {nullptr, "INVALID_SYNC_DOCUMENT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units(c.value), c.expected) << c.value.dump();
  }
}

// Changes one place of a valid document at a time. The rows often come in pairs that mark where a
// rule begins, or that tell apart null, absent and empty, which are treated differently from field
// to field.
TEST(SyncDocument, RuleTable) {
  // Stops here if the base is refused, since the rows expecting a refusal would then pass for the
  // wrong reason.
  ASSERT_EQ(check(base_document()), "ok");

  using Change = std::function<void(json&)>;
  // Writes a value at a JSON pointer. Missing members are created, and an index one past the end
  // grows the array: /portfolios/1 adds a second portfolio to the single one in the base. The
  // pointer text is a literal, so keeping the bare pointer is fine.
  auto set = [](const char* pointer, json value) -> Change {
    return [pointer, value](json& d) { d[json::json_pointer(pointer)] = value; };
  };
  // Removes a key from the object at the parent pointer. An empty parent means the document
  // itself.
  auto erase = [](const char* parent, const char* key) -> Change {
    return [parent, key](json& d) { d[json::json_pointer(parent)].erase(key); };
  };
  struct Case {
    const char* what;
    Change change;
    bool ok;
  };
  // Numbers are not all read alike. A sale quantity may be a JSON number or a text such as "+.5",
  // which the decimal reader would refuse, while nbpRate must be decimal text. That rate is judged
  // after rounding: 0.00000000005 becomes one unit and passes, 0.00000000004 becomes zero and
  // fails. Dates differ too: acquiredAt takes a day or an instant, nbpDate a day only. A sale must
  // take from a purchase in its own account, so moving x1 to a2 breaks x2, which stays in a1.
  const Case cases[] = {
      {"document not an object", [](json& d) { d = json::array(); }, false},
      {"version 1.0", set("/version", 1.0), false},
      {"version 2", set("/version", 2), false},
      {"workspace id of another length", set("/workspace/id", std::string(kWorkspace) + "0"), false},
      {"another workspace", set("/workspace/id", "1f8fad5b-d9cb-469f-a165-70867728950e"), false},
      {"blank name (Unicode spaces)", set("/workspace/name", " \u00a0\u3000 "), false},
      {"currency in lower case", set("/workspace/baseCurrency", "pln"), false},
      {"empty time zone", set("/workspace/timezone", ""), false},
      {"time zone of 128 bytes", set("/workspace/timezone", std::string(128, 'z')), true},
      {"time zone of 129 bytes", set("/workspace/timezone", std::string(129, 'z')), false},
      {"firePlan null", set("/firePlan", nullptr), false},
      {"cashAssetClass missing", erase("", "cashAssetClass"), false},
      {"no syncSnapshotAsOf", erase("", "syncSnapshotAsOf"), false},
      {"updatedAt without zone", set("/updatedAt", "2026-03-01T10:00:00"), false},
      {"updatedAt on 30 February", set("/updatedAt", "2026-02-30T10:00:00Z"), false},
      {"updatedAt with lower-case t and z", set("/updatedAt", "2024-02-29t23:59:60.5z"), true},
      {"format settings null", set("/workspace/valueFormatSettings", nullptr), true},
      {"format settings PLAIN_DOT", set("/workspace/valueFormatSettings", {{"numberStyle", "PLAIN_DOT"}}), true},
      {"format settings with another key",
       set("/workspace/valueFormatSettings", {{"numberStyle", "PLAIN_DOT"}, {"other", "x"}}), false},
      {"format settings with an unknown value", set("/workspace/valueFormatSettings", {{"currencyDisplay", "NAME"}}),
       false},
      {"retirement settings null", set("/workspace/retirementContributionSettings", nullptr), false},
      {"portfolios missing", erase("", "portfolios"), false},
      {"people absent, owner null",
       [](json& d) {
         // Without people there is nobody to refer to, so the owner of a1 has to go as well. The
         // next row leaves that owner in place and is refused for it.
         d.erase("people");
         d["accounts"][0]["ownerPersonId"] = nullptr;
       },
       true},
      {"people absent, owner set", erase("", "people"), false},
      {"people null", set("/people", nullptr), false},
      {"duplicate portfolio id", set("/portfolios/1", {{"id", "p1"}}), false},
      {"empty id", set("/benchmarks/0/id", ""), false},
      {"element not an object", set("/assetClasses/0", "c1"), false},
      {"unknown portfolio", set("/accounts/0/portfolioId", "p9"), false},
      {"linked account not a string", set("/accounts/1/linkedAccountId", 1), false},
      {"transaction of an unknown account", set("/transactions/0/accountId", "a9"), false},
      {"snapshot of an unknown position", set("/balanceSnapshots/0/positionId", "b9"), false},
      {"unknown property type", set("/properties/0/propertyTypeId", "t9"), false},
      {"property type absent", erase("/properties/0", "propertyTypeId"), true},
      {"saleAllocations null", set("/transactions/1/saleAllocations", nullptr), false},
      {"same purchase twice", set("/transactions/1/saleAllocations/1", {{"purchaseTransactionId", "x1"}, {"quantity", "1"}}),
       false},
      {"purchase in another account", set("/transactions/0/accountId", "a2"), false},
      {"unknown purchase", set("/transactions/1/saleAllocations/0/purchaseTransactionId", "x9"), false},
      {"quantity zero", set("/transactions/1/saleAllocations/0/quantity", "0"), false},
      {"quantity negative", set("/transactions/1/saleAllocations/0/quantity", -1), false},
      {"quantity as a number", set("/transactions/1/saleAllocations/0/quantity", 0.5), true},
      {"quantity text .5", set("/transactions/1/saleAllocations/0/quantity", "+.5"), true},
      {"quantity not a number", set("/transactions/1/saleAllocations/0/quantity", "1,5"), false},
      {"quantity infinite", set("/transactions/1/saleAllocations/0/quantity", "inf"), false},
      {"transfer null", set("/transactions/2/positionTransfer", nullptr), true},
      {"transfer schema 1.0", set("/transactions/2/positionTransfer/schemaVersion", 1.0), false},
      {"transfer direction", set("/transactions/2/positionTransfer/direction", "SIDEWAYS"), false},
      {"acquiredAt instant", set("/transactions/2/positionTransfer/acquiredAt", "2025-01-02T00:00:00Z"), true},
      {"acquiredAt without leading zeros", set("/transactions/2/positionTransfer/acquiredAt", "2025-1-2"), false},
      {"nbpDate instant", set("/transactions/2/positionTransfer/nbpDate", "2025-01-01T00:00:00Z"), false},
      {"nbpRate rounding to one unit", set("/transactions/2/positionTransfer/nbpRate", "0.00000000005"), true},
      {"nbpRate rounding to zero", set("/transactions/2/positionTransfer/nbpRate", "0.00000000004"), false},
      {"nbpRate as a number", set("/transactions/2/positionTransfer/nbpRate", 4.05), false},
      {"negative cost", set("/transactions/2/positionTransfer/costBase", "-0.01"), false},
      {"flowBase missing", erase("/transactions/2/positionTransfer", "flowBase"), false},
      {"cash amount zero", set("/transactions/2/positionTransfer/cashAmount", "0"), false},
      {"cash currency in lower case", set("/transactions/2/positionTransfer/cashCurrency", "usd"), false},
      {"not cash: cash fields ignored",
       [](json& d) {
         // A cash amount of "0" is refused for a CASH transfer. With another asset kind the cash
         // fields are not looked at, so the same amount passes.
         auto& t = d["transactions"][2]["positionTransfer"];
         t["assetKind"] = "SECURITY";
         t["cashAmount"] = "0";
       },
       true},
      {"transfer from an unknown account", set("/transactions/2/positionTransfer/sourceAccountId", "a9"), false},
      {"transfer of an unknown purchase", set("/transactions/2/positionTransfer/originalPurchaseId", "x9"), false},
      {"financing null", set("/properties/0/financing", nullptr), false},
      {"financing of an unknown position", set("/properties/0/financing/0/positionId", "b9"), false},
      {"financing without balance positions",
       [](json& d) {
         // The snapshots go too because s1 refers to b1, and the property's financing because it
         // refers to b2. That leaves the wealth asset's reference as the one thing that can be
         // refused.
         d.erase("balancePositions");
         d.erase("balanceSnapshots");
         d["properties"][0].erase("financing");
         d["wealthAssets"][0]["financing"] = json::array({{{"positionId", "b1"}}});
       },
       false},
      {"empty financing without balance positions",
       [](json& d) {
         // Absent balance positions are no fault by themselves: an empty financing list refers to
         // none of them, so the document passes.
         d.erase("balancePositions");
         d.erase("balanceSnapshots");
         d["properties"][0]["financing"] = json::array();
       },
       true},
      {"valuations null", set("/valuations", nullptr), false},
      {"market price not an object", set("/marketPrices", json::array({1})), false},
      {"history an array", set("/history", json::array()), false},
      {"etfAnalysis null", set("/etfAnalysis", nullptr), true},
      {"unnamed keys are not checked", set("/allocationPlan", 42), true},
  };
  // A fresh base for each row, so changes do not add up.
  for (const auto& c : cases) {
    json d = base_document();
    c.change(d);
    EXPECT_EQ(check(d), c.ok ? "ok" : "INVALID_SYNC_DOCUMENT") << c.what;
  }
}

// Checks the rules of one retirement setting, several of which tie its fields together. A null
// year is accepted for an IKZE business setting without a limit, but not with INHERIT, with IKE or
// with a limit of 10. BUSINESS is refused for 2020 and accepted from 2021.
TEST(SyncDocument, RetirementContributionSettings) {
  struct Case {
    const char* what;
    json setting;
    bool ok;
  };
  // Year, limit and tax rate are taken as json values so that a row can pass null, a fraction or
  // text in their place. The tax rate of 19 is valid and stays out of the way unless a row sets
  // it.
  auto setting = [](json year, json limit, const char* type, const char* variant, json tax_rate = 19) {
    return json{{"year", year},         {"limit", limit},     {"ownerKey", "me"},
                {"taxRate", tax_rate}, {"accountType", type}, {"variant", variant}};
  };
  // Null and absent are not the same here: with the limit as null this setting is accepted, with
  // the key removed it is refused.
  json without_limit = setting(nullptr, nullptr, "IKZE", "BUSINESS");
  without_limit.erase("limit");
  json long_owner = setting(2024, 10, "IKZE", "DEFAULT");
  // The last letter takes two bytes in UTF-8, so this key has 200 characters in 201 bytes. It is
  // accepted, which shows that the limit counts characters; a byte count would refuse it.
  long_owner["ownerKey"] = std::string(199, 'o') + "\u00f3";  // 200 characters, 201 bytes
  json too_long_owner = long_owner;
  // Plain ASCII, so 201 characters and 201 bytes: one over the limit by either count.
  too_long_owner["ownerKey"] = std::string(201, 'o');
  json blank_owner = long_owner;
  // Not empty, yet made of white space alone, which counts as blank.
  blank_owner["ownerKey"] = " \t";
  // A limit may have two decimals at most. Fractions such as 0.29 have no exact binary form, and
  // 0.29 * 100 gives 28.999999999999996 in a double, so testing that product for a whole number
  // would refuse a valid amount. 19.999 and 10.005 do have a third decimal and are refused. The
  // largest limit is 1,000,000,000, and one hundredth more is too much. The year must be an
  // integer in the JSON, so 2024.0 fails although it equals 2024.
  const Case cases[] = {
      {"no year, IKZE business", setting(nullptr, nullptr, "IKZE", "BUSINESS"), true},
      {"no year, inherit", setting(nullptr, nullptr, "IKZE", "INHERIT"), false},
      {"no year, with a limit", setting(nullptr, 10, "IKZE", "BUSINESS"), false},
      {"no year, IKE", setting(nullptr, nullptr, "IKE", "DEFAULT"), false},
      {"no limit key", without_limit, false},
      {"business in 2020", setting(2020, nullptr, "IKZE", "BUSINESS"), false},
      {"business in 2021", setting(2021, nullptr, "IKZE", "BUSINESS"), true},
      {"year 1999", setting(1999, nullptr, "IKZE", "DEFAULT"), false},
      {"year 2200", setting(2200, nullptr, "IKZE", "DEFAULT"), true},
      {"year as 2024.0", setting(2024.0, nullptr, "IKZE", "DEFAULT"), false},
      {"IKE inherit", setting(2024, nullptr, "IKE", "INHERIT"), false},
      {"OIPE", setting(2024, nullptr, "OIPE", "DEFAULT"), false},
      {"unknown variant", setting(2024, nullptr, "IKZE", "OTHER"), false},
      {"limit 0.29", setting(2024, 0.29, "IKZE", "DEFAULT"), true},
      {"limit 10.01", setting(2024, 10.01, "IKZE", "DEFAULT"), true},
      {"limit 1,000,000,000", setting(2024, 1000000000, "IKZE", "DEFAULT"), true},
      {"limit 1,000,000,000.01", setting(2024, 1000000000.01, "IKZE", "DEFAULT"), false},
      {"limit 19.999", setting(2024, 19.999, "IKZE", "DEFAULT"), false},
      {"limit 10.005", setting(2024, 10.005, "IKZE", "DEFAULT"), false},
      {"limit negative", setting(2024, -1, "IKZE", "DEFAULT"), false},
      {"limit as text", setting(2024, "10", "IKZE", "DEFAULT"), false},
      {"tax rate 100", setting(2024, nullptr, "IKZE", "DEFAULT", 100), true},
      {"tax rate 100.5", setting(2024, nullptr, "IKZE", "DEFAULT", 100.5), false},
      {"tax rate as text", setting(2024, nullptr, "IKZE", "DEFAULT", "19"), false},
      {"owner key of 200 characters", long_owner, true},
      {"owner key of 201 characters", too_long_owner, false},
      {"blank owner key", blank_owner, false},
  };
  for (const auto& c : cases) {
    json d = base_document();
    // Replaces the whole list, so the setting under test stands alone and cannot clash with the
    // one in the base document.
    d["workspace"]["retirementContributionSettings"] = json::array({c.setting});
    EXPECT_EQ(check(d), c.ok ? "ok" : "INVALID_SYNC_DOCUMENT") << c.what;
  }
}
