// The connector's HTTP/1.1 reading, checks and answers, as pure functions.
//
// Exactly one request per connection is read (within limits), checked and
// answered; every answer closes the connection. The reading rules, the limits
// and the order of the checks are fixed, so the reader is our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowmere::local_mcp {

using Json = nlohmann::json;
using HttpHeaders = std::map<std::string, std::string>;  // lower-case names, trimmed values
using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxHeadBytes = 16'384;
inline constexpr std::size_t kMaxBodyBytes = 1'048'576;
inline constexpr std::size_t kMaxChunkedReceived = 1'114'112;
inline constexpr std::size_t kReadChunk = 8'192;

// Fixed prefix of every pairing token; tokens without it are refused without
// a database lookup.
inline constexpr std::string_view kTokenPrefix = "bwy_";

inline constexpr std::string_view kParseErrorBody =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

struct HttpRequest {
  std::string method;
  std::string path;  // the target before the first "?"
  HttpHeaders headers;
  std::string body;
};

// The request without its body, or the status 400 or 505.
std::expected<HttpRequest, int> parse_head(std::string_view head);

// Decoding of a chunked body from everything received so far.
struct ChunkedStep {
  enum class Kind { Complete, Incomplete, Refused };
  Kind kind = Kind::Incomplete;
  std::string body;  // Complete: the decoded bytes
  int status = 0;    // Refused: 400 or 413
};
ChunkedStep decode_chunked(std::string_view received);

// The same decoding carried on across reads: each call is given everything
// received so far (which only grows) and answers what decode_chunked would,
// but looks at each byte about once instead of decoding from the start again.
class ChunkedDecoder {
 public:
  ChunkedStep step(std::string_view received);

 private:
  std::string decoded_;
  std::size_t position_ = 0;   // start of the next size line
  std::size_t search_from_ = 0;  // where the search for that line's CR LF goes on
  std::optional<std::size_t> size_;  // the size line at position_ once read
  std::size_t data_start_ = 0;       // and where its chunk's bytes begin
};

// Reads one request from the bytes of successive reads.
class RequestReader {
 public:
  struct Step {
    enum class Kind { NeedMore, Done, Refused };
    Kind kind = Kind::NeedMore;
    int status = 0;  // Refused: 400, 413, 431 or 505
  };
  // Appends the bytes of one read and says whether the request is complete.
  // The end of the stream (or a read error) before that is status 400.
  Step feed(std::string_view bytes);
  // The request after feed() answered Done.
  HttpRequest& request() { return request_; }

 private:
  Step body_step();
  std::string received_;
  std::size_t head_search_from_ = 0;  // bytes before this hold no CR LF CR LF start
  bool head_done_ = false;
  bool chunked_ = false;
  ChunkedDecoder chunks_;
  std::size_t length_ = 0;
  HttpRequest request_;
};

bool host_allowed(const std::optional<std::string>& host, std::uint16_t port);
bool origin_allowed(const std::optional<std::string>& origin);
// The token of an "Authorization: Bearer <token>" header.
std::optional<std::string> bearer(const HttpHeaders& headers);

// {"error":code,"error_description":description}, compact.
std::string error_body(std::string_view code, std::string_view description);
// The reason phrase of a status ("Error" for any status the server does not produce).
std::string_view reason_phrase(int status);
// The bytes of one complete answer.
std::string response_bytes(int status, const ExtraHeaders& extra, std::string_view body);

// Deepest nesting of arrays and objects a request body may have. Writing a
// value again walks it recursively, so a deeper body is answered as a parse
// error instead of exhausting the stack.
inline constexpr std::size_t kMaxBodyDepth = 128;

// The ids of the messages (array elements, or the value itself) that carry one.
std::vector<Json> rpc_ids(const Json& request);
// JSON-RPC error answers (code -32000, message) for the messages of a request.
std::string rpc_error_body(const Json& request, std::string_view message);

// Text helpers shared with the commands.
// Decimal digits with an optional leading "+" (leading zeros allowed); nothing
// for anything else or a value above `max`.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max);
bool valid_utf8(std::string_view text);
// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace tallowmere::local_mcp
