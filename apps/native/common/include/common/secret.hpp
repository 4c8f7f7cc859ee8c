// A byte container for keys, passwords and other secrets.
//
// The bytes live in one heap block that is overwritten with zeros
// (OPENSSL_cleanse, which the optimiser may not remove) whenever the block is
// released: on destruction, on move-assignment over a filled container, on
// clear() and when resize()/assign() need a new block. The container is
// move-only so that a secret is never copied by accident; use clone() when a
// second copy is really wanted (it is wiped on its own).
//
// The namespace is `tallowmere`: a namespace named `tm` collides with the C
// library's `struct tm` (declared at global scope by <time.h>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tallowmere {

class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size);
  // A copy of the given bytes.
  SecretBytes(const void* data, std::size_t size);
  explicit SecretBytes(std::string_view bytes) : SecretBytes(bytes.data(), bytes.size()) {}
  // Takes the text's bytes and wipes the text's own buffer afterwards
  // (the usual way a password arrives from a command argument).
  static SecretBytes take(std::string&& text);

  ~SecretBytes();
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  SecretBytes clone() const { return SecretBytes(data_, size_); }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
  std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
  // A view of the bytes as characters (valid until the container changes).
  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(data_), size_};
  }

  // Changes the size; kept bytes stay, new bytes are zero. A larger size moves
  // the bytes to a new block and wipes the old one; a smaller one wipes the tail.
  void resize(std::size_t size);
  // Replaces the content with a copy of the given bytes.
  void assign(const void* data, std::size_t size);
  // Wipes and releases the bytes.
  void clear() noexcept;

  // Constant-time comparison of the content (the sizes are not secret).
  bool equals(std::string_view other) const noexcept;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Overwrites a buffer that held a secret (for std::string temporaries).
void wipe(std::string& text) noexcept;
void wipe(void* data, std::size_t size) noexcept;

// Allocation functions that wipe every block they free (a block moved by
// wiping_realloc too), for a library that keeps secrets in buffers of its
// own: the HTTP client's request lines carry the account token. Their
// signatures are those of the C library's functions.
void* wiping_malloc(std::size_t size);
void wiping_free(void* block);
void* wiping_realloc(void* block, std::size_t size);
char* wiping_strdup(const char* text);
void* wiping_calloc(std::size_t count, std::size_t size);

// Overwrites the stack below the caller: what a library's calls left in
// their frames (the HTTP client formats header lines there too).
void wipe_stack_below() noexcept;

}  // namespace tallowmere
