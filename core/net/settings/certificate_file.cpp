// POSIX file reading for certificate files. lstat() refuses a link before
// anything is opened, O_NOFOLLOW closes the gap between the look and the
// open, and fstat() checks what was actually opened. Only regular files are
// read: a FIFO or device would block the reading thread or never end.
#include "core/net/settings/certificate_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

namespace vorn {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool read_up_to(int fd, std::size_t limit, SecretBuffer& out) {
    std::array<char, 16384> chunk{};
    bool ok = true;
    while (out.size() < limit) {
        const std::size_t want = std::min(chunk.size(), limit - out.size());
        const ssize_t got = ::read(fd, chunk.data(), want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        out.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    wipe_bytes(chunk.data(), chunk.size());
    return ok;
}

}  // namespace

Result<SecretBuffer, CertificateFileError> read_limited_file(std::string_view path,
                                                             CertificateFileError failure) {
    // A NUL would cut the path short and name another file.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return fail(failure);
    }
    const std::string name(path);
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
        return fail(failure);
    }
    const FileDescriptor file(
        ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail(failure);
    }
    // One byte more than the limit tells a larger file without reading it whole.
    SecretBuffer bytes;
    if (!read_up_to(file.get(), kCertificateFileLimit + 1, bytes) ||
        bytes.size() > kCertificateFileLimit) {
        return fail(failure);
    }
    return bytes;
}

Result<SecretBuffer, CertificateFileError> read_certificate_file(std::string_view path) {
    return read_limited_file(path, CertificateFileError::UnreadableClientFile);
}

}  // namespace vorn
