/*
 * Holds secret bytes in one std::string and wipes its storage before the bytes are dropped or
 * outgrown. Destruction, clear() and both moves end in wipe_string(). Growth goes through
 * reserve_wiping(), because a std::string that reallocates by itself would free the old block
 * unwiped.
 */
#include "core/base/secret_buffer.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace vorn {

void wipe_bytes(void* data, std::size_t size) {
    if (data != nullptr && size != 0) {
        OPENSSL_cleanse(data, size);
    }
}

void wipe_string(std::string& text) {
    // The whole capacity: earlier, longer contents may linger past size().
    text.resize(text.capacity());
    wipe_bytes(text.data(), text.size());
    text.clear();
}

SecretBuffer::SecretBuffer(std::string_view bytes) {
    // Room is made first so that the assignment has no need to reallocate.
    reserve_wiping(bytes.size());
    m_bytes.assign(bytes);
}

SecretBuffer SecretBuffer::take(std::string& bytes) {
    SecretBuffer secret(bytes);
    wipe_string(bytes);
    return secret;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept {
    // Swapping moves the heap block (or wipes a small-string copy below).
    m_bytes.swap(other.m_bytes);
    other.clear();
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
        // The old secret is wiped before the swap, so it does not pass into `other`.
        clear();
        m_bytes.swap(other.m_bytes);
        other.clear();
    }
    return *this;
}

SecretBuffer::~SecretBuffer() {
    wipe_string(m_bytes);
}

void SecretBuffer::append(std::string_view bytes) {
    if (m_bytes.size() + bytes.size() > m_bytes.capacity()) {
        reserve_wiping(std::max(m_bytes.capacity() * 2, m_bytes.size() + bytes.size()));
    }
    m_bytes.append(bytes);
}

void SecretBuffer::clear() {
    wipe_string(m_bytes);
}

void SecretBuffer::reserve_wiping(std::size_t capacity) {
    if (capacity <= m_bytes.capacity()) {
        return;
    }
    std::string grown;
    grown.reserve(capacity);
    grown.assign(m_bytes);
    // This must come before the swap: afterwards the old block belongs to `grown`, whose
    // destructor frees it without wiping.
    wipe_string(m_bytes);
    m_bytes.swap(grown);
}

}  // namespace vorn
