/*
 * Reads HTTP/1.x requests from bytes as they arrive, tests where they come from and formats the
 * replies, without touching a socket itself. RequestReader::feed gathers bytes until the head is
 * complete, parse_head splits it, and body_step then waits for the declared length or hands the
 * buffer to ChunkedDecoder. A refusal carries the HTTP status to answer with. The host, origin and
 * bearer checks work on header values, and parse_head stores header names in lower case for such
 * lookups. The last functions build response bytes and JSON-RPC errors.
 */
#include "mcp/http.hpp"

#include <limits>

namespace tallowmere::local_mcp {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Decimal (base 10) or hexadecimal (base 16) digits with an optional leading
// "+"; nothing for an empty text, a lone sign, any other character or a value
// above `max`. Never overflows.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base, std::uint64_t max) {
  // Only one sign is dropped, so "++5" fails at its second "+".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Tests before multiplying, so value itself cannot overflow. With base 10 and max 65535, after
    // "6553" the digit 5 gives 65530 / 10 = 6553 and passes, while 6 gives 65529 / 10 = 6552 and
    // is refused.
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// The code points with Unicode's White_Space property, so trim also removes a no-break space (A0)
// or an ideographic space (3000).
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at `text[i]` of valid UTF-8 and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  // The lead byte tells the length, and the mask keeps its payload bits. For E3 80 80, n is 3, the
  // mask is FF >> 4 = 0F, c starts as 3 and ends as 3000.
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {c, n};
}

// A later header with the same name replaces the earlier one. The name must already be in lower
// case, since lookups use that form.
void set_header(HttpHeaders& headers, std::string name, std::string value) { headers[std::move(name)] = std::move(value); }

}  // namespace

// The limit itself is allowed: with max 80, "80" gives 80 and "81" gives nothing.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  return parse_unsigned(text, 10, max);
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    // The smallest code point that needs n bytes. A lower result means an overlong form, which
    // UTF-8 forbids.
    char32_t min;
    // C0 and C1 could only begin overlong forms, and F5 and above would exceed 10FFFF, so neither
    // is accepted as a lead byte.
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off at the end of the text is invalid; this also keeps the loop below within
    // bounds.
    if (i + n > text.size()) return false;
    char32_t c = b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    // E0 80 AF decodes to 2F, below 800, and is refused as overlong. ED A0 80 decodes to D800, a
    // surrogate, which is not allowed in UTF-8 either.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Returns a view into the given text, so the result must not outlive it. The text has to be valid
// UTF-8, because code_point_at decodes without checking.
std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    auto [c, n] = code_point_at(text, 0);
    if (!is_unicode_space(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes to the lead byte of the last character, so a multi-byte
    // space is removed whole.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [c, n] = code_point_at(text, start);
    if (!is_unicode_space(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Bytes outside A to Z stay as they are, so multi-byte characters and the length do not change.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Expects the head without its closing blank line, already checked as UTF-8 because trim relies on
// that. The error value is the HTTP status to send.
std::expected<HttpRequest, int> parse_head(std::string_view head) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = head.find("\r\n", start);
    // The last line has no CR LF after it and is added here, so lines holds at least one entry and
    // front() below is valid even for an empty head.
    if (end == std::string_view::npos) {
      lines.push_back(head.substr(start));
      break;
    }
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  std::string_view line = lines.front();
  // For "GET /mcp?x=1 HTTP/1.1" the spaces are at 3 and 12, the target is "/mcp?x=1" and the path
  // "/mcp". A space at 0 would mean an empty method.
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return std::unexpected(400);
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::unexpected(400);
  std::size_t third = line.find(' ', second + 1);
  std::string_view target = line.substr(first + 1, second - first - 1);
  std::string_view version =
      third == std::string_view::npos ? line.substr(second + 1) : line.substr(second + 1, third - second - 1);
  // Any HTTP/1 minor version passes; another version gets 505, not the 400 used for a malformed
  // line.
  if (version.size() < 7 || !version.starts_with("HTTP/1.")) return std::unexpected(505);

  HttpRequest request;
  request.method = std::string(line.substr(0, first));
  request.path = std::string(target.substr(0, target.find('?')));
  bool seen_host = false, seen_origin = false, seen_authorization = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view header = lines[i];
    if (header.empty()) continue;
    // Splits at the first colon only, so "Host: localhost:80" keeps the value "localhost:80".
    std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) return std::unexpected(400);
    std::string name = ascii_lower(trim(header.substr(0, colon)));
    std::string value(trim(header.substr(colon + 1)));
    // These three headers decide whether a request is let in. A repeat is refused, because
    // otherwise the last value would silently replace the first. Other names give nullptr and may
    // repeat.
    bool* seen = name == "host" ? &seen_host : name == "origin" ? &seen_origin
                                         : name == "authorization" ? &seen_authorization
                                                                   : nullptr;
    if (seen != nullptr) {
      if (*seen) return std::unexpected(400);
      *seen = true;
    }
    set_header(request.headers, std::move(name), std::move(value));
  }
  return request;
}

// For a body that is already at hand in full: a fresh decoder makes a single pass and keeps
// nothing for a later call.
ChunkedStep decode_chunked(std::string_view received) { return ChunkedDecoder().step(received); }

// Every call must pass the whole chunked body received so far, from its first byte, because the
// saved positions are offsets into it. An empty size_ means a size line is awaited; a set one
// means the chunk's data is, so the line is not parsed again.
ChunkedStep ChunkedDecoder::step(std::string_view received) {
  // Besides saving work, this keeps size() - 1 below from wrapping on an empty buffer.
  if (received.size() < 2) return {};
  for (;;) {
    if (!size_) {
      std::size_t line_end = received.find("\r\n", std::max(position_, search_from_));
      if (line_end == std::string_view::npos) {
        // A CR as the last byte may still meet its LF.
        search_from_ = received.size() - 1;
        return {};
      }
      std::string_view size_line = received.substr(position_, line_end - position_);
      if (!valid_utf8(size_line)) return {ChunkedStep::Kind::Refused, {}, 400};
      // Anything after ";" is a chunk extension and is ignored: "1A;x=y" gives 26.
      auto size = parse_unsigned(trim(size_line.substr(0, size_line.find(';'))), 16, kU64Max);
      if (!size) return {ChunkedStep::Kind::Refused, {}, 400};
      // A chunk of size 0 ends the body at once; lines that follow it are not waited for.
      if (*size == 0) return {ChunkedStep::Kind::Complete, std::move(decoded_), 0};
      // decoded_.size() never exceeds the limit, so this cannot wrap.
      if (*size > kMaxBodyBytes - decoded_.size()) return {ChunkedStep::Kind::Refused, {}, 413};
      size_ = static_cast<std::size_t>(*size);
      data_start_ = line_end + 2;
    }
    // Waits for the data and its line end together. For "5\r\nhello\r\n" data_start_ is 3, so 7
    // more bytes are needed and position_ becomes 10.
    if (received.size() - data_start_ < *size_ + 2) return {};
    decoded_.append(received.substr(data_start_, *size_));
    // The 2 bytes after the chunk (its line end) are skipped unchecked.
    position_ = data_start_ + *size_ + 2;
    search_from_ = position_;
    size_.reset();
    if (received.size() - position_ < 2) return {};
  }
}

// Call it with just the new bytes of each read until it gives Done or Refused. The head is parsed
// once; later calls go straight to body_step.
RequestReader::Step RequestReader::feed(std::string_view bytes) {
  received_.append(bytes);
  if (!head_done_) {
    // Four bytes is the length of the end marker, and it keeps size() - 3 below from wrapping.
    if (received_.size() < 4) return {};
    // The first CR LF CR LF of the whole buffer: earlier reads searched all but
    // their last 3 bytes.
    std::size_t end = received_.find("\r\n\r\n", head_search_from_);
    if (end == std::string::npos) {
      if (received_.size() > kMaxHeadBytes) return {Step::Kind::Refused, 431};
      head_search_from_ = received_.size() - 3;
      return {};
    }
    std::string_view head(received_.data(), end);
    if (!valid_utf8(head)) return {Step::Kind::Refused, 400};
    auto parsed = parse_head(head);
    if (!parsed) return {Step::Kind::Refused, parsed.error()};
    request_ = std::move(*parsed);
    // Has to come after parsing, because head points into received_. Dropping the 4 marker bytes
    // makes the buffer begin at the body, as the decoder's offsets require.
    received_.erase(0, end + 4);
    head_done_ = true;
    auto te = request_.headers.find("transfer-encoding");
    // Chunked encoding takes precedence: content-length is then not read at all.
    if (te != request_.headers.end() && ascii_lower(te->second).find("chunked") != std::string::npos) {
      chunked_ = true;
    } else if (auto cl = request_.headers.find("content-length"); cl != request_.headers.end()) {
      auto length = parse_unsigned(cl->second, 10, kU64Max);
      if (!length) return {Step::Kind::Refused, 400};
      // The limit is tested before the value is narrowed to size_t.
      if (*length > kMaxBodyBytes) return {Step::Kind::Refused, 413};
      length_ = static_cast<std::size_t>(*length);
    }
  }
  // Runs in the same call because the read that completed the head may already hold body bytes, or
  // the request may have none.
  return body_step();
}

RequestReader::Step RequestReader::body_step() {
  if (chunked_) {
    auto decoded = chunks_.step(received_);
    switch (decoded.kind) {
      case ChunkedStep::Kind::Complete:
        request_.body = std::move(decoded.body);
        received_.clear();
        return {Step::Kind::Done, 0};
      case ChunkedStep::Kind::Refused: return {Step::Kind::Refused, decoded.status};
      case ChunkedStep::Kind::Incomplete: break;
    }
    // The decoder limits the decoded body, this limits the raw bytes. Tiny chunks make those far
    // larger: a 1-byte chunk such as "1\r\nx\r\n" takes 6.
    if (received_.size() > kMaxChunkedReceived) return {Step::Kind::Refused, 413};
    return {};
  }
  if (received_.size() < length_) return {};
  // Drops bytes beyond the declared length. Replies announce Connection: close, so no further
  // request is expected after this one.
  received_.resize(length_);
  request_.body = std::move(received_);
  received_.clear();
  return {Step::Kind::Done, 0};
}

bool host_allowed(const std::optional<std::string>& host, std::uint16_t port) {
  if (!host) return false;
  std::string value = ascii_lower(*host);
  // Searches from the right because an IPv6 address has colons of its own: "[::1]:47815" splits
  // into "[::1]" and "47815". Without a port, "[::1]" splits into "[:" and "1]", which the bracket
  // test below refuses.
  std::size_t colon = value.rfind(':');
  if (colon == std::string::npos) return false;
  std::string_view name(value.data(), colon);
  std::string_view port_text(value.data() + colon + 1, value.size() - colon - 1);
  if (name.ends_with('[') || port_text.find(']') != std::string_view::npos) return false;
  if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
  auto parsed = parse_unsigned(port_text, 10, 65535);
  return parsed && *parsed == port;
}

// Programs other than browsers commonly send no Origin, so a missing one passes. Unlike
// host_allowed, this accepts any port; an origin of "null" has no scheme and fails.
bool origin_allowed(const std::optional<std::string>& origin) {
  if (!origin) return true;
  std::string value = ascii_lower(*origin);
  std::string_view rest(value);
  if (rest.starts_with("http://"))
    rest.remove_prefix(7);
  else if (rest.starts_with("https://"))
    rest.remove_prefix(8);
  else
    return false;
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string host;
  // Brackets protect the colons of an IPv6 address: "[::1]:3000" gives "[::1]", the closing
  // bracket being added back. Other hosts end at the first colon.
  if (authority.starts_with('['))
    host = std::string(authority.substr(0, authority.find(']'))) + "]";
  else
    host = std::string(authority.substr(0, authority.find(':')));
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// The scheme is compared without regard to case, but the token keeps its own. A missing header,
// another scheme and a blank token all give nothing.
std::optional<std::string> bearer(const HttpHeaders& headers) {
  auto it = headers.find("authorization");
  if (it == headers.end()) return std::nullopt;
  std::string_view value = it->second;
  std::size_t space = value.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  if (ascii_lower(value.substr(0, space)) != "bearer") return std::nullopt;
  std::string_view token = trim(value.substr(space + 1));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

// Both texts must be valid UTF-8, because this dump uses the default handler, which throws on
// anything else.
std::string error_body(std::string_view code, std::string_view description) {
  nlohmann::ordered_json body;
  body["error"] = code;
  body["error_description"] = description;
  return body.dump();
}

// An unlisted status still gets a phrase, so the status line is complete for any number.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

// Content-Length counts bytes, not characters, as HTTP requires. Extra headers are written as
// given, so their names and values must not contain line breaks.
std::string response_bytes(int status, const ExtraHeaders& extra, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += "Connection: close\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  if (!body.empty()) out += "Content-Type: application/json\r\n";
  for (const auto& [name, value] : extra) out += name + ": " + value + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// A message without an id (a notification) adds nothing, while an explicit null id is kept. A
// batch with ids 1, none and "a" gives [1, "a"].
std::vector<Json> rpc_ids(const Json& request) {
  std::vector<Json> ids;
  auto one = [&](const Json& message) {
    if (!message.is_object()) return;
    auto it = message.find("id");
    if (it != message.end()) ids.push_back(*it);
  };
  if (request.is_array())
    for (const auto& message : request) one(message);
  else
    one(request);
  return ids;
}

// Mirrors the form of the request: a batch gets an array with one error per id, which may be
// empty, and a single message gets one object.
std::string rpc_error_body(const Json& request, std::string_view message) {
  auto error_object = [&](const Json& id) {
    nlohmann::ordered_json error;
    error["code"] = -32000;
    error["message"] = message;
    nlohmann::ordered_json out;
    out["error"] = std::move(error);
    out["id"] = id;
    out["jsonrpc"] = "2.0";
    return out;
  };
  std::vector<Json> ids = rpc_ids(request);
  if (request.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& id : ids) out.push_back(error_object(id));
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // A default Json is null, the id JSON-RPC uses when the request's own is not known.
  return error_object(ids.empty() ? Json() : ids.front()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tallowmere::local_mcp
