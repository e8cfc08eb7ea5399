// The POSIX file-system calls the profile needs where std::filesystem is not
// precise enough: exclusive creation with owner-only access, flushing files
// and folders to stable storage, renaming without replacing, and metadata
// read without following symbolic links.
//
// Every failure is an Io error carrying errno.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"

namespace vorn {

// Owner-only access for the profile folder and for every file in it.
inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates the folder and its missing parents, each with owner-only access.
// When the folder itself already exists, its group and other permissions are
// removed, so it ends as private as a new one; existing parents, and a folder
// reached through a symbolic link, are left as they are.
Result<void, ProfileError> ensure_private_folder(const std::filesystem::path& folder);

// Makes sure `path` names a regular file that only its owner can reach before
// SQLite opens it: a missing file (also the missing target of a symbolic
// link) is created with owner-only access; an existing one that is empty or
// an SQLite database loses its group and other permissions. False, with
// nothing opened or changed, when the name resolves to anything else (a
// folder, a device, a pipe, a socket, a loop of links).
Result<bool, ProfileError> ensure_private_file(const std::filesystem::path& path);

// Removes the group and other permissions of the file at `path` when it is a
// regular file (a symbolic link is not followed); nothing when it is missing.
Result<void, ProfileError> tighten_existing_file(const std::filesystem::path& path);

// Creates a new, empty file with owner-only access and closes it; fails (with
// errno EEXIST) when anything already has that name.
Result<void, ProfileError> create_new_file(const std::filesystem::path& path);

// Opens an existing file for writing and flushes its data and metadata.
Result<void, ProfileError> sync_file(const std::filesystem::path& path);

// Flushes a folder, so that names created or renamed in it are durable.
Result<void, ProfileError> sync_folder(const std::filesystem::path& folder);

// Renames `from` to `to`, failing with EEXIST rather than replacing a file.
Result<void, ProfileError> rename_without_replacing(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

Result<void, ProfileError> remove_file(const std::filesystem::path& path);

struct FileInfo {
    bool regular = false;
    std::uint64_t bytes = 0;
};

// The metadata of the entry itself: a symbolic link is not followed.
Result<FileInfo, ProfileError> entry_info(const std::filesystem::path& path);

// A folder held by its descriptor. Work on its entries by name stays in this
// folder even when a folder on its path is renamed or replaced meanwhile, and
// never follows a symbolic link that an entry has become.
class OpenFolder {
public:
    // Opens `folder` (which may itself be reached through a symbolic link).
    static Result<OpenFolder, ProfileError> open(const std::filesystem::path& folder);

    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&&) = delete;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    // The metadata of the entry `name` itself.
    Result<FileInfo, ProfileError> entry_info(const std::string& name) const;
    // Removes the entry `name`: a symbolic link is removed, never its target,
    // and a folder is refused.
    Result<void, ProfileError> remove_entry(const std::string& name) const;

private:
    explicit OpenFolder(int fd) : m_fd(fd) {}

    int m_fd;
};

// The names in a folder, "." and ".." left out, in the order listed.
Result<std::vector<std::string>, ProfileError> list_folder(const std::filesystem::path& folder);

// The file-name part of `path` as UTF-8 text (invalid bytes replaced); none
// when the path ends in a separator, ".", ".." or is empty.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The folder that holds `path` ("." for a bare file name).
std::filesystem::path folder_of(const std::filesystem::path& path);

}  // namespace vorn
