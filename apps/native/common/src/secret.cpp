/*
 * Keeps secret bytes in heap blocks that are overwritten before they are freed, and gives strings,
 * C allocations and the stack similar treatment. SecretBytes owns at most one block; when it is
 * outgrown, replaced or cleared, the old block goes through release, which cleanses its whole
 * capacity. OPENSSL_cleanse does the work because a compiler may drop a plain memset just before a
 * free.
 */
#include "common/secret.hpp"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <utility>

namespace tallowmere {

namespace {

std::uint8_t* allocate(std::size_t size) {
  if (size == 0) return nullptr;
  auto* block = static_cast<std::uint8_t*>(::operator new(size));
  std::memset(block, 0, size);
  return block;
}

void release(std::uint8_t* block, std::size_t capacity) noexcept {
  if (block == nullptr) return;
  OPENSSL_cleanse(block, capacity);
  ::operator delete(block);
}

}  // namespace

SecretBytes::SecretBytes(std::size_t size) : data_(allocate(size)), size_(size), capacity_(size) {}

SecretBytes::SecretBytes(const void* data, std::size_t size) : SecretBytes(size) {
  if (size != 0) std::memcpy(data_, data, size);
}

SecretBytes SecretBytes::take(std::string&& text) {
  SecretBytes secret(text.data(), text.size());
  // Must come before clear and shrink_to_fit, which can give the buffer back while it still holds
  // the text.
  wipe(text);
  text.clear();
  text.shrink_to_fit();
  return secret;
}

SecretBytes::~SecretBytes() { release(data_, capacity_); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    release(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void SecretBytes::resize(std::size_t size) {
  if (size <= capacity_) {
    // Bytes between size_ and capacity_ are kept zero, so resizing from 32 to 16 to 24 shows zeros
    // in bytes 16 to 23.
    if (size < size_) OPENSSL_cleanse(data_ + size, size_ - size);
    size_ = size;
    return;
  }
  // The new block is obtained first: if operator new throws, the object keeps its old content.
  std::uint8_t* block = allocate(size);
  if (size_ != 0) std::memcpy(block, data_, size_);
  release(data_, capacity_);
  data_ = block;
  size_ = size;
  capacity_ = size;
}

void SecretBytes::assign(const void* data, std::size_t size) {
  // Copying before the old block is released lets data point into this object's own block.
  SecretBytes copy(data, size);
  *this = std::move(copy);
}

void SecretBytes::clear() noexcept {
  release(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool SecretBytes::equals(std::string_view other) const noexcept {
  if (other.size() != size_) return false;
  if (size_ == 0) return true;
  // The time taken does not depend on where the first difference lies.
  return CRYPTO_memcmp(data_, other.data(), size_) == 0;
}

void wipe(std::string& text) noexcept {
  // Wipe the whole allocation, not only the used part.
  if (text.capacity() != 0) OPENSSL_cleanse(text.data(), text.capacity());
}

void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void* wiping_malloc(std::size_t size) { return std::malloc(size); }

void wiping_free(void* block) {
  if (block == nullptr) return;
  // The usable size can exceed the requested one, so the tail is covered too.
  OPENSSL_cleanse(block, malloc_usable_size(block));
  std::free(block);
}

void* wiping_realloc(void* block, std::size_t size) {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    wiping_free(block);
    return nullptr;
  }
  const std::size_t old = malloc_usable_size(block);
  if (size <= old) return block;
  // std::realloc could move the data and free the old block unwiped, so the move is done by hand.
  // On failure the old block stays valid and still belongs to the caller.
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old);
  wiping_free(block);
  return moved;
}

char* wiping_strdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void* wiping_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }

// Kept out of line so that the 64 KiB area is a frame of its own, lying over stack that earlier,
// finished calls used.
__attribute__((noinline)) void wipe_stack_below() noexcept {
  volatile unsigned char area[65536];
  OPENSSL_cleanse(const_cast<unsigned char*>(area), sizeof area);
}

}  // namespace tallowmere
