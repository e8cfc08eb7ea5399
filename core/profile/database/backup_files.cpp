// Naming, listing, deleting and pruning the backup copies beside the profile.
//
// Listing and deleting accept only names of the exact backup form; pruning
// reads every "backup" copy and counts only those that still verify, so a
// damaged copy never pushes a good one out.
#include "core/profile/database/backup_files.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/base/utf8.hpp"
#include "core/profile/database/database_verification.hpp"
#include "core/profile/database/file_system.hpp"
#include "core/profile/database/sqlite_connection.hpp"

namespace vorn {
namespace {

// classify_backup_name returns views of these literals, so its answer stays usable after the call.
constexpr std::array<std::string_view, 2> kLabels = {"backup", "failed"};

// Empty text is refused, so "profile.db.backup." with nothing after the last dot is no backup
// name. Comparing with '0' and '9' keeps the test independent of the locale.
bool all_ascii_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of a pruning candidate: decimal, an optional leading "+",
// at most 2^128 - 1.
std::optional<unsigned __int128> parse_backup_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (!all_ascii_digits(text)) {
        return std::nullopt;
    }
    constexpr auto kMax = ~static_cast<unsigned __int128>(0);
    unsigned __int128 value = 0;
    for (const char c : text) {
        const auto digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, because an unsigned overflow would wrap silently. 2^128 - 1
        // ends in ...455: after the digits up to ...45 a final 5 still fits, while a final 6 makes
        // the quotient one smaller and is refused.
        if (value > (kMax - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Checks the file against the schema version it states itself, so a copy of an older schema can
// still verify. A file that cannot be opened or read counts as not verifying and does not stop the
// pruning.
bool verifies(const std::filesystem::path& path) {
    auto connection = SqliteConnection::open(path, SQLITE_OPEN_READONLY);
    if (!connection) {
        return false;
    }
    auto version = connection->user_version();
    return version && verify_database(*connection, *version).has_value();
}

struct Candidate {
    unsigned __int128 number;
    std::filesystem::path path;
};

// The verified "backup" copies in listing order.
Result<std::vector<Candidate>, ProfileError> prune_candidates(const std::filesystem::path& database,
                                                              const std::string& prefix) {
    const auto folder = folder_of(database);
    auto names = list_folder(folder);
    if (!names) {
        return fail(std::move(names).error());
    }
    std::vector<Candidate> candidates;
    for (const auto& raw_name : *names) {
        // The repaired text serves only for matching the prefix and the number; paths are built
        // from raw_name so that they name the entry as the folder lists it.
        const auto name = utf8::repair(raw_name);
        if (!name.starts_with(prefix)) {
            continue;
        }
        // A failed lookup ends the pruning here, before anything has been deleted.
        const auto info = entry_info(folder / raw_name);
        if (!info) {
            return fail(info.error());
        }
        if (!info->regular) {
            continue;
        }
        const auto number = parse_backup_number(std::string_view(name).substr(prefix.size()));
        // The number is tested first, so that only names with a usable number cost a full
        // verification.
        if (number && verifies(folder / raw_name)) {
            candidates.push_back({*number, folder / raw_name});
        }
    }
    return candidates;
}

}  // namespace

// For "profile.db", the name "profile.db.backup.12" gives "backup", while "profile.db.backup.12a"
// and "profile.db.backup.1-wal" give none. As only digits may follow the prefix, a match cannot
// contain a path separator.
std::optional<std::string_view> classify_backup_name(const std::filesystem::path& database,
                                                     std::string_view name) {
    const auto file_name = database.filename().native();
    if (file_name.empty() || !utf8::is_valid(file_name)) {
        return std::nullopt;
    }
    for (const auto label : kLabels) {
        const std::string prefix = file_name + "." + std::string(label) + ".";
        if (name.starts_with(prefix) && all_ascii_digits(name.substr(prefix.size()))) {
            return label;
        }
    }
    return std::nullopt;
}

Result<std::vector<BackupFile>, ProfileError> list_backup_files(
    const std::filesystem::path& database) {
    const auto folder = folder_of(database);
    auto names = list_folder(folder);
    if (!names) {
        return fail(std::move(names).error());
    }
    std::vector<BackupFile> files;
    for (const auto& name : *names) {
        const auto kind =
            utf8::is_valid(name) ? classify_backup_name(database, name) : std::nullopt;
        if (!kind) {
            continue;
        }
        const auto info = entry_info(folder / name);
        if (!info) {
            return fail(info.error());
        }
        if (info->regular) {
            files.push_back({name, std::string(*kind), info->bytes});
        }
    }
    // The order is textual, not numeric: "profile.db.backup.10" comes before
    // "profile.db.backup.2".
    std::sort(files.begin(), files.end(),
              [](const BackupFile& a, const BackupFile& b) { return a.name < b.name; });
    return files;
}

Result<DeletedBackups, ProfileError> delete_backup_files(const std::filesystem::path& database,
                                                         const std::vector<std::string>& names,
                                                         bool confirmed) {
    if (!confirmed) {
        return fail(ProfileError::invalid("Confirm before deleting backups."));
    }
    // One bad name refuses the whole request before anything is deleted. Repeated names count
    // towards the limit, and an empty selection is valid and gives an empty result.
    const bool valid = names.size() <= kMaxDeletedBackups &&
                       std::all_of(names.begin(), names.end(), [&](const std::string& name) {
                           return classify_backup_name(database, name).has_value();
                       });
    if (!valid) {
        return fail(ProfileError::invalid("Invalid backup selection."));
    }
    // Every name is looked up in the one folder opened here, so a folder
    // swapped in on the path meanwhile cannot redirect a deletion.
    const auto folder = OpenFolder::open(folder_of(database));
    DeletedBackups result;
    std::set<std::string_view> seen;
    for (const auto& name : names) {
        // A repeated name is handled once; a second attempt would find the file gone and report
        // the same name as both deleted and failed.
        if (!seen.insert(name).second) {
            continue;
        }
        bool deleted = false;
        // If the folder could not be opened, every name ends up in the failed list.
        if (folder) {
            const auto info = folder->entry_info(name);
            deleted = info && info->regular && folder->remove_entry(name).has_value();
        }
        (deleted ? result.deleted : result.failed).push_back(name);
    }
    return result;
}

Result<void, ProfileError> prune_backups(const std::filesystem::path& database) {
    const auto file_name = file_name_text(database);
    if (!file_name) {
        return fail(ProfileError::backup(std::string(kBackupContextPath)));
    }
    auto candidates = prune_candidates(database, *file_name + ".backup.");
    if (!candidates) {
        return fail(std::move(candidates).error());
    }
    // Different names can carry the same number, such as "7" and "+7"; the stable sort leaves
    // those in listing order.
    std::stable_sort(candidates->begin(), candidates->end(),
                     [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
    // Returning here also keeps the unsigned subtraction below from wrapping around.
    if (candidates->size() <= kKeptBackups) {
        return {};
    }
    // With candidates 10, 20, 30, 40 and 1000 this is 5 - 3 = 2, so 10 and 20 go.
    const auto doomed = candidates->size() - kKeptBackups;
    for (std::size_t i = 0; i < doomed; ++i) {
        // Deletion runs from the oldest up and stops at the first failure; copies already removed
        // stay removed.
        if (auto removed = remove_file((*candidates)[i].path); !removed) {
            return removed;
        }
    }
    return {};
}

}  // namespace vorn
