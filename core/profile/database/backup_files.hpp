// The backup copies in the profile's folder: recognising their names, listing
// them, deleting the ones a user picks and pruning old "backup" copies.
//
// Only names of the exact form "<file>.backup.<digits>" or
// "<file>.failed.<digits>" are ever listed or deleted, and symbolic links are
// never followed, so nothing outside these copies can be reached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/profile/database/profile_error.hpp"

namespace vorn {

// How many verified "backup" copies pruning keeps.
inline constexpr std::size_t kKeptBackups = 3;
// The most names one deletion accepts.
inline constexpr std::size_t kMaxDeletedBackups = 100;

struct BackupFile {
    std::string name;  // the file name alone
    std::string kind;  // "backup" or "failed"
    std::uint64_t bytes = 0;

    friend bool operator==(const BackupFile&, const BackupFile&) = default;
};

struct DeletedBackups {
    std::vector<std::string> deleted;
    std::vector<std::string> failed;

    friend bool operator==(const DeletedBackups&, const DeletedBackups&) = default;
};

// "backup", "failed" or none for `name` in the folder of `database`.
std::optional<std::string_view> classify_backup_name(const std::filesystem::path& database,
                                                     std::string_view name);

// The backup copies beside `database`, sorted by name byte by byte.
Result<std::vector<BackupFile>, ProfileError> list_backup_files(
    const std::filesystem::path& database);

// Deletes the named copies once confirmed; single failures are reported in
// the result, never as an error.
Result<DeletedBackups, ProfileError> delete_backup_files(const std::filesystem::path& database,
                                                         const std::vector<std::string>& names,
                                                         bool confirmed);

// Deletes all but the newest three "backup" copies that verify; copies that
// do not verify are neither counted nor deleted.
Result<void, ProfileError> prune_backups(const std::filesystem::path& database);

}  // namespace vorn
