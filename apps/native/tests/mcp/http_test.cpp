/*
 * Checks how the connector reads an HTTP request and forms its answers, working on strings without
 * a socket. Heads and chunked bodies are first parsed by themselves, then through RequestReader,
 * which is fed one read after another until its step is no longer NeedMore. The request may be
 * used once that step is Done; a Refused step carries the HTTP status to send. The remaining tests
 * cover the decisions made on a parsed head (host, origin, bearer token) and the exact bytes of
 * responses and JSON-RPC errors.
 */
#include <gtest/gtest.h>

#include "mcp/http.hpp"

namespace tallowmere::local_mcp {
namespace {

using Kind = ChunkedStep::Kind;

TEST(McpHttpTest, ParseHeadKeepsMethodPathAndTrimmedLowerCaseHeaders) {
  // Parsing is lenient here: a fourth word on the request line is ignored, the query is cut from
  // the path and the method keeps its case. The empty line in the middle does not stop parsing, so
  // finding the end of the head is the caller's task.
  auto r = parse_head("post /mcp?x=1 HTTP/1.0 extra\r\n  Content-TYPE :  application/json \r\n\r\nX-A: 1\r\nx-a: 2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "post");
  EXPECT_EQ(r->path, "/mcp");
  EXPECT_EQ(r->headers.at("content-type"), "application/json");
  EXPECT_EQ(r->headers.at("x-a"), "2") << "a repeated ordinary header keeps the last value";
  // The line is split at single spaces, so two in a row enclose an empty target. That still makes
  // three words, whereas "POST /mcp" has two and is refused below.
  auto empty_target = parse_head("POST  HTTP/1.1");
  ASSERT_TRUE(empty_target);
  EXPECT_EQ(empty_target->path, "");
}

// The error is the status to answer with: 400 for a malformed head, 505 for a version other than
// HTTP/1.0 or HTTP/1.1, compared with case. Host, Origin and Authorization may not be repeated,
// not even with equal values, because access is decided on them; for other headers the last value
// wins.
TEST(McpHttpTest, ParseHeadRefusals) {
  struct Case {
    const char* head;
    int status;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"POST /mcp", 400},
           {" /mcp HTTP/1.1", 400},
           {"POST", 400},
           {"POST /mcp HTTP/2", 505},
           {"POST /mcp HTTP/1", 505},
           {"POST /mcp http/1.1", 505},
           {"POST /mcp HTTP/1.1\r\nno colon here", 400},
           {"POST /mcp HTTP/1.1\r\nHost: a\r\nhost: b", 400},
           {"POST /mcp HTTP/1.1\r\nOrigin: a\r\nOrigin: a", 400},
           {"POST /mcp HTTP/1.1\r\nAuthorization: Bearer a\r\nAUTHORIZATION: Bearer b", 400},
       }) {
    auto r = parse_head(c.head);
    ASSERT_FALSE(r) << c.head;
    EXPECT_EQ(r.error(), c.status) << c.head;
  }
}

TEST(McpHttpTest, ChunkedDecoding) {
  // The extension after the semicolon is dropped, and the zero-size line completes the body
  // without a final empty line.
  auto ok = decode_chunked("5;name=value\r\nhello\r\n0\r\n");
  EXPECT_EQ(ok.kind, Kind::Complete);
  EXPECT_EQ(ok.body, "hello");
  // Sizes are hexadecimal and may carry a plus sign or surrounding spaces: "+3" takes 3 bytes and
  // " A " takes 10, which gives 13 in all.
  auto two = decode_chunked("+3\r\nabc\r\n A \r\n0123456789\r\n0\r\n");
  EXPECT_EQ(two.kind, Kind::Complete);
  EXPECT_EQ(two.body, "abc0123456789");
  // These are growing beginnings of one message. Even the last, with its chunk complete, waits for
  // the zero-size chunk.
  for (const char* partial : {"", "5", "5\r\nhel", "5\r\nhello", "5\r\nhello\r", "5\r\nhello\r\n"})
    EXPECT_EQ(decode_chunked(partial).kind, Kind::Incomplete) << partial;
  struct Case {
    const char* received;
    int status;
  };
  // A size that is no number, or too large for 64 bits, is a 400; a readable size above the limit
  // is a 413. Hex 100001 is 1,048,577, one byte more than 1 MiB, and is refused from the size line
  // before data arrives.
  for (const Case& c : std::initializer_list<Case>{
           {"-1\r\n", 400},
           {"+\r\n", 400},
           {"\r\n", 400},
           {"xyz\r\n", 400},
           {"10000000000000000\r\n", 400},       // does not fit in 64 bits
           {"FFFFFFFFFFFFFFFF\r\nab\r\n", 413},  // fits, but beyond the body limit
           {"100001\r\n", 413},
           {"\xff\r\n", 400},
       }) {
    auto step = decode_chunked(c.received);
    EXPECT_EQ(step.kind, Kind::Refused) << c.received;
    EXPECT_EQ(step.status, c.status) << c.received;
  }
  // Chunks that together pass 1 MiB.
  std::string big = "80000\r\n" + std::string(0x80000, 'a') + "\r\n80001\r\n";
  // 0x80000 + 0x80001 = 524,288 + 524,289 = 1,048,577, again one too many. The second chunk's data
  // is not there, so its size line decides.
  EXPECT_EQ(decode_chunked(big).status, 413);
}

// Stops at the first step that settles the request; later reads are then not fed.
RequestReader::Step feed_all(RequestReader& reader, const std::vector<std::string>& reads) {
  RequestReader::Step step;
  for (const auto& bytes : reads) {
    step = reader.feed(bytes);
    if (step.kind != RequestReader::Step::Kind::NeedMore) break;
  }
  return step;
}

TEST(McpHttpTest, ReaderBodiesAndLimits) {
  using StepKind = RequestReader::Step::Kind;
  {
    RequestReader reader;
    // The cut falls inside the blank line that ends the head, so the reader must find the end
    // across two reads. Content-Length accepts a plus sign and takes 3 of the 6 bytes.
    auto step = feed_all(reader, {"POST /mcp HTTP/1.1\r\nContent-Length: +3\r\n", "\r\nabcdef"});
    ASSERT_EQ(step.kind, StepKind::Done);
    EXPECT_EQ(reader.request().body, "abc") << "extra bytes are discarded";
  }
  {
    RequestReader reader;
    // Chunked is recognised inside a list and in capitals, and it takes precedence over
    // Content-Length, which would have given the body "3".
    auto step = feed_all(reader, {"POST /mcp HTTP/1.1\r\nTransfer-Encoding: gzip, CHUNKED\r\nContent-Length: 1\r\n\r\n",
                                  "3\r\nabc\r\n", "0\r\n"});
    ASSERT_EQ(step.kind, StepKind::Done);
    EXPECT_EQ(reader.request().body, "abc");
  }
  {
    RequestReader reader;
    auto step = feed_all(reader, {"POST /mcp HTTP/1.1\r\n\r\n"});
    ASSERT_EQ(step.kind, StepKind::Done) << "no Content-Length means an empty body";
    EXPECT_EQ(reader.request().body, "");
  }
  struct Case {
    std::vector<std::string> reads;
    int status;
  };
  // The long numbers are 2^64, which does not fit and is a 400, and 2^64 - 1, which fits but is
  // over the limit and is a 413. In the last case the chunk is hex F0000, 983,040 bytes and under
  // 1 MiB, so it is not the decoded total that refuses it.
  std::vector<Case> cases = {
      {{"POST /mcp HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}, 400},
      {{"POST /mcp HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n"}, 400},
      {{"POST /mcp HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n"}, 413},
      {{"POST /mcp HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n"}, 413},
      {{"POST /mcp HTTP/1.1\r\nX: \xc3\x28\r\n\r\n"}, 400},
      {{std::string(16'385, 'a')}, 431},
      {{"POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nF0000\r\n" + std::string(1'114'113, 'a')}, 413},
  };
  for (const auto& c : cases) {
    RequestReader reader;
    auto step = feed_all(reader, c.reads);
    EXPECT_EQ(step.kind, StepKind::Refused) << c.reads.front().substr(0, 60);
    EXPECT_EQ(step.status, c.status) << c.reads.front().substr(0, 60);
  }
  // 16,384 bytes without a terminator are still read; a head whose end comes
  // in the read that crosses the limit is accepted.
  RequestReader reader;
  // The request line with its line end is 20 bytes and "X: " is 3, hence the 23 taken off to land
  // exactly on 16,384.
  std::string head = "POST /mcp HTTP/1.1\r\nX: " + std::string(16'384 - 23, 'a');
  ASSERT_EQ(head.size(), 16'384u);
  EXPECT_EQ(reader.feed(head).kind, StepKind::NeedMore);
  EXPECT_EQ(reader.feed("aaaa\r\n\r\n").kind, StepKind::Done);
}

TEST(McpHttpTest, ReadsInAnyPiecesGiveTheSameResult) {
  // Whatever the reads' sizes, the reader answers as if all bytes came at once.
  struct Outcome {
    RequestReader::Step::Kind kind;
    int status;
    std::string body;
    bool operator==(const Outcome&) const = default;
  };
  // A piece must not be 0, or the loop would not advance. The body is taken only when the step is
  // Done, so undecided and refused requests compare by kind and status.
  auto read_in_pieces = [](const std::string& bytes, std::size_t piece) {
    RequestReader reader;
    RequestReader::Step step;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      step = reader.feed(std::string_view(bytes).substr(at, piece));
      if (step.kind != RequestReader::Step::Kind::NeedMore) break;
    }
    return Outcome{step.kind, step.status, step.kind == RequestReader::Step::Kind::Done ? reader.request().body : ""};
  };
  const std::string head = "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string many_small;
  // 300 one-byte chunks with extensions of varying length, so that cuts fall at many different
  // places within size lines, data and line ends.
  for (int i = 0; i < 300; ++i) many_small += "1;n=" + std::to_string(i) + "\r\n" + static_cast<char>('a' + i % 26) + "\r\n";
  const std::vector<std::string> requests = {
      head + "5;ext=1\r\nhello\r\n0\r\n",
      head + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
      head + many_small + "0\r\n",
      head + "3\r\nabcXY2\r\nde\r\n0\r\n",       // the chunk's line end is not checked
      head + "3\r\nabc\r\nzz\r\n0\r\n",          // a bad size after a good chunk
      head + "3\r\nabc\r\n\xff\r\n",              // a size line that is not UTF-8
      head + "80000\r\n" + std::string(0x80000, 'x') + "\r\n80001\r\n",  // decoded total above 1 MiB
      head + "3\r\nab",                              // incomplete
      "POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r\nbodyextra",
      "POST /mcp HTTP/1.1\r\nX: a\r\n\r" + std::string(20'000, 'b'),  // no blank line: 431
      "POST /mcp HTTP/2\r\n\r\n",
  };
  for (const auto& bytes : requests) {
    // A piece as long as the request gives a single feed, the reference for the others.
    const Outcome whole = read_in_pieces(bytes, bytes.size());
    // Pieces of one byte split each line end and size line; the larger ones shift the cuts or let
    // several chunks arrive in one read.
    for (std::size_t piece : {1, 2, 7, 4096})
      EXPECT_EQ(read_in_pieces(bytes, piece), whole) << piece << ": " << bytes.substr(0, 80);
  }
  // And those outcomes are the expected ones.
  EXPECT_EQ(read_in_pieces(requests[2], 1).body.size(), 300u);
  // The numbers index `requests` in order, so a new entry belongs at its end. In this one "XY"
  // stands where the line end should be and is skipped as two bytes, so "de" is still read.
  EXPECT_EQ(read_in_pieces(requests[3], 1).body, "abcde");
  EXPECT_EQ(read_in_pieces(requests[4], 1).status, 400);
  EXPECT_EQ(read_in_pieces(requests[6], 1).status, 413);
  EXPECT_EQ(read_in_pieces(requests[7], 1).kind, RequestReader::Step::Kind::NeedMore);
  // The bytes after the head's start do not complete a blank line, so the buffer grows past 16,384
  // and the head is given up.
  EXPECT_EQ(read_in_pieces(requests[9], 1).status, 431);
}

TEST(McpHttpTest, HostOriginAndBearerChecks) {
  const std::uint16_t port = 47815;
  // The name is compared without case and the port as a number, so "+47815" and "047815" both
  // equal 47815. The port has to be present.
  for (const char* host : {"LOCALHOST:47815", "127.0.0.1:+47815", "127.0.0.1:047815", "[::1]:47815"})
    EXPECT_TRUE(host_allowed(std::string(host), port)) << host;
  for (const char* host : {"localhost", "localhost:47816", "example.com:47815", "127.0.0.1:", "[::1]", "[:47815",
                           "127.0.0.1:4781]5", "127.0.0.1:99999"})
    EXPECT_FALSE(host_allowed(std::string(host), port)) << host;
  EXPECT_FALSE(host_allowed(std::nullopt, port));

  // A missing Origin is allowed, unlike a missing Host: browsers add the header for web pages,
  // while ordinary programs usually send none. An empty Origin is not the same as a missing one
  // and is refused below.
  EXPECT_TRUE(origin_allowed(std::nullopt));
  for (const char* origin : {"http://localhost:3000", "HTTPS://127.0.0.1", "http://[::1]:9/x", "http://localhost/path"})
    EXPECT_TRUE(origin_allowed(std::string(origin))) << origin;
  // The whole host name has to match. "127.0.0.1.example.com" merely begins like a loopback
  // address, and user information before the host is refused as well.
  for (const char* origin : {"", "null", "file://", "http://127.0.0.1.example.com:80", "ftp://localhost",
                             "http://localhost.evil", "http://user@localhost"})
    EXPECT_FALSE(origin_allowed(std::string(origin))) << origin;

  // The key is in lower case because that is how parse_head stores names; nullopt leaves the
  // header out altogether.
  auto token = [](std::optional<std::string> value) {
    HttpHeaders headers;
    if (value) headers["authorization"] = *value;
    return bearer(headers);
  };
  EXPECT_EQ(token("bearer abc"), "abc");
  EXPECT_EQ(token("BeArEr   abc "), "abc");
  EXPECT_EQ(token("Bearer"), std::nullopt);
  // A scheme with nothing after it counts as no token, not as an empty one.
  EXPECT_EQ(token("Bearer "), std::nullopt);
  EXPECT_EQ(token("Basic abc"), std::nullopt);
  EXPECT_EQ(token(std::nullopt), std::nullopt);
}

TEST(McpHttpTest, ResponseBytesAndRpcErrorBodies) {
  // Extra headers come last, and Content-Type is written only when there is a body, as the 202
  // below shows.
  EXPECT_EQ(response_bytes(405, {{"Allow", "POST"}}, "{}"),
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 2\r\nCache-Control: no-store\r\n"
            "Connection: close\r\nX-Content-Type-Options: nosniff\r\nContent-Type: application/json\r\n"
            "Allow: POST\r\n\r\n{}");
  EXPECT_EQ(response_bytes(202, {}, ""),
            "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
            "Connection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n");
  EXPECT_EQ(reason_phrase(418), "Error");
  EXPECT_EQ(error_body("not_found", "Use the /mcp endpoint."),
            R"({"error":"not_found","error_description":"Use the /mcp endpoint."})");

  auto parse = [](const char* text) { return Json::parse(text); };
  // Batch entries without an id, and entries that are no objects, get no error: four entries give
  // two, in their order and with the ids' JSON types kept.
  EXPECT_EQ(rpc_error_body(parse(R"([{"id":1,"method":"a"},{"method":"n"},{"id":"a"},5])"), "M"),
            R"([{"error":{"code":-32000,"message":"M"},"id":1,"jsonrpc":"2.0"},)"
            R"({"error":{"code":-32000,"message":"M"},"id":"a","jsonrpc":"2.0"}])");
  EXPECT_EQ(rpc_error_body(parse(R"([{"method":"n"}])"), "M"), "[]");
  // Outside a batch there is still one error object, with a null id, where the batch above became
  // an empty array.
  EXPECT_EQ(rpc_error_body(parse(R"({"method":"n"})"), "M"),
            R"({"error":{"code":-32000,"message":"M"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(rpc_error_body(parse(R"({"id":null})"), "M"),
            R"({"error":{"code":-32000,"message":"M"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(rpc_error_body(parse(R"({"id":{"b":1,"a":2}})"), "M"),
            R"({"error":{"code":-32000,"message":"M"},"id":{"a":2,"b":1},"jsonrpc":"2.0"})");
}

TEST(McpHttpTest, TrimHandlesUnicodeSpace) {
  // U+00A0 and U+3000 are trimmed at the ends as whole characters, while the space between the
  // letters stays.
  EXPECT_EQ(trim("\xc2\xa0 a b\t\xe3\x80\x80"), "a b");
  EXPECT_EQ(trim("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(trim("   "), "");
}

}  // namespace
}  // namespace tallowmere::local_mcp
