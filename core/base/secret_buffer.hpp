// SecretBuffer: bytes of a password, key or SASL payload that are wiped
// (with a store the compiler may not drop) when the buffer dies or is
// overwritten. It never prints itself and is never copied implicitly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn {

// Overwrites `size` bytes at `data` with zeros in a way no optimiser removes.
void wipe_bytes(void* data, std::size_t size);

// Wipes a string's characters (also the spare capacity) and empties it.
void wipe_string(std::string& text);

class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::string_view bytes);
    // Takes over `bytes` and wipes the source.
    static SecretBuffer take(std::string& bytes);

    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer();

    // An explicit copy, for the rare place that must keep two.
    SecretBuffer clone() const { return SecretBuffer(view()); }

    std::string_view view() const { return m_bytes; }
    const char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

    void append(std::string_view bytes);
    void clear();

private:
    // Grows by doubling into fresh storage, wiping the old one, so no copy of
    // the secret is ever left behind in freed memory.
    void reserve_wiping(std::size_t capacity);

    std::string m_bytes;
};

}  // namespace vorn
