/*
 * Owns one libsodium allocation per object; moving hands it over and leaves the source empty, so
 * it is freed once. The constructor starts the library itself.
 */
#include "secure_bytes.h"

#include <sodium.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace zavex {

void start_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("the cryptography library cannot start");
}

SecureBytes::SecureBytes(size_t size) {
    start_sodium();
    // A size of 0 still gets one byte, so data() is not null while size() is 0.
    data_ = static_cast<uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (!data_) throw std::bad_alloc();
    size_ = size;
    sodium_memzero(data_, size == 0 ? 1 : size);
}

SecureBytes::~SecureBytes() {
    if (data_) sodium_free(data_);  // wipes the bytes first
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        if (data_) sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecureBytes::shrink(size_t size) {
    if (size >= size_) return;
    // The allocation stays as it is; only the cut bytes are wiped now.
    sodium_memzero(data_ + size, size_ - size);
    size_ = size;
}

}  // namespace zavex
