// POSIX file-system calls of the profile. Descriptors are opened with
// O_CLOEXEC so that no child process inherits the profile's files.
#include "core/profile/database/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "core/base/utf8.hpp"

namespace vorn {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Closes now, reporting the close's own failure.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

Result<void, ProfileError> sync_descriptor(const std::filesystem::path& path, int flags) {
    Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) {
        return fail(ProfileError::io(errno, "open"));
    }
    if (::fsync(fd.get()) != 0) {
        return fail(ProfileError::io(errno, "fsync"));
    }
    if (fd.close() != 0) {
        return fail(ProfileError::io(errno, "close"));
    }
    return {};
}

// The permission bits of everyone but the owner. Tightening clears them and
// nothing else, so it never grants the owner what the owner took away.
constexpr mode_t kNotOwnerBits = S_IRWXG | S_IRWXO;

Result<void, ProfileError> tighten_descriptor(int fd, const struct stat& info) {
    if ((info.st_mode & kNotOwnerBits) == 0) {
        return {};
    }
    if (::fchmod(fd, info.st_mode & 07777 & ~kNotOwnerBits) != 0) {
        return fail(ProfileError::io(errno, "fchmod"));
    }
    return {};
}

// True when the file is empty or starts with SQLite's header: only such a file
// can become the profile, so only such a file is tightened. A link to some
// other file (the user's own, or a system file when running as root) keeps
// its mode; SQLite refuses to open it anyway.
bool empty_or_database(int fd, const struct stat& info) {
    static constexpr char kHeader[] = "SQLite format 3";  // with its NUL, 16 bytes
    if (info.st_size == 0) {
        return true;
    }
    char head[sizeof kHeader] = {};
    return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, kHeader, sizeof head) == 0;
}

}  // namespace

Result<bool, ProfileError> ensure_private_file(const std::filesystem::path& path) {
    // Looked at first, so that a device or a pipe is never opened at all.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 ? !S_ISREG(info.st_mode) : errno == ELOOP) {
        return false;
    }
    // Without O_EXCL the open follows a dangling link and creates its target,
    // with this mode; O_NONBLOCK keeps a pipe put there meanwhile from blocking.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                         kPrivateFileMode));
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
            return false;
        }
        return fail(ProfileError::io(errno, "open"));
    }
    if (::fstat(fd.get(), &info) != 0) {
        return fail(ProfileError::io(errno, "fstat"));
    }
    if (!S_ISREG(info.st_mode)) {
        return false;
    }
    if (empty_or_database(fd.get(), info)) {
        if (auto tightened = tighten_descriptor(fd.get(), info); !tightened) {
            return fail(std::move(tightened).error());
        }
    }
    if (fd.close() != 0) {
        return fail(ProfileError::io(errno, "close"));
    }
    return true;
}

Result<void, ProfileError> tighten_existing_file(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == ENXIO) {
            return {};
        }
        return fail(ProfileError::io(errno, "open"));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return fail(ProfileError::io(errno, "fstat"));
    }
    if (!S_ISREG(info.st_mode)) {
        return {};
    }
    return tighten_descriptor(fd.get(), info);
}

Result<void, ProfileError> ensure_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (part.empty() || part == "/") {
            continue;
        }
        if (::mkdir(partial.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
            return fail(ProfileError::io(errno, "mkdir"));
        }
    }
    struct stat info {};
    // A folder reached through a symbolic link is the user's own arrangement
    // (it may be shared, even a system folder): it is used as it is.
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return {};
        }
        return fail(ProfileError::io(error, "open"));
    }
    if (::fstat(fd.get(), &info) != 0) {
        return fail(ProfileError::io(errno, "fstat"));
    }
    return tighten_descriptor(fd.get(), info);
}

Result<void, ProfileError> create_new_file(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         kPrivateFileMode));
    if (fd.get() < 0) {
        return fail(ProfileError::io(errno, "open"));
    }
    if (fd.close() != 0) {
        return fail(ProfileError::io(errno, "close"));
    }
    return {};
}

Result<void, ProfileError> sync_file(const std::filesystem::path& path) {
    return sync_descriptor(path, O_WRONLY | O_NOFOLLOW);
}

Result<void, ProfileError> sync_folder(const std::filesystem::path& folder) {
    return sync_descriptor(folder, O_RDONLY | O_DIRECTORY);
}

Result<void, ProfileError> rename_without_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return fail(ProfileError::io(errno, "rename"));
    }
    // File systems without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return fail(ProfileError::io(errno, "link"));
    }
    ::unlink(from.c_str());
    return {};
}

Result<void, ProfileError> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) {
        return fail(ProfileError::io(errno, "unlink"));
    }
    return {};
}

Result<FileInfo, ProfileError> entry_info(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return fail(ProfileError::io(errno, "lstat"));
    }
    return FileInfo{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

Result<OpenFolder, ProfileError> OpenFolder::open(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return fail(ProfileError::io(errno, "open"));
    }
    return OpenFolder(fd);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

OpenFolder::~OpenFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<FileInfo, ProfileError> OpenFolder::entry_info(const std::string& name) const {
    struct stat info {};
    if (::fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(ProfileError::io(errno, "fstatat"));
    }
    return FileInfo{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

Result<void, ProfileError> OpenFolder::remove_entry(const std::string& name) const {
    if (::unlinkat(m_fd, name.c_str(), 0) != 0) {
        return fail(ProfileError::io(errno, "unlinkat"));
    }
    return {};
}

Result<std::vector<std::string>, ProfileError> list_folder(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return fail(ProfileError::io(errno, "opendir"));
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return fail(ProfileError::io(errno, "readdir"));
            }
            return names;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return utf8::repair(name.native());
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace vorn
