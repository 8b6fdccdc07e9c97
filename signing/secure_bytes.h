// Secrets in memory: guarded pages from libsodium, locked against swapping
// and wiped when freed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavex {

class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(size_t size);  // zero-filled; throws std::bad_alloc
    ~SecureBytes();
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Keeps the first `size` bytes (never grows).
    void shrink(size_t size);

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Starts libsodium once; throws when it cannot start.
void start_sodium();

}  // namespace zavex
