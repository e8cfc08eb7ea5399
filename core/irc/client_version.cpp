// The slot is written once and then only read, from any thread: a small
// state word publishes the text, so readers never lock and never see a text
// half written.
#include "core/irc/client_version.hpp"

#include <atomic>

namespace vorn {
namespace {

#if defined(_WIN32)
constexpr std::string_view kOperatingSystem = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kOperatingSystem = "macos";
#elif defined(__linux__)
constexpr std::string_view kOperatingSystem = "linux";
#else
#error "unknown target operating system"
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kProcessor = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kProcessor = "aarch64";
#else
#error "unknown target processor"
#endif

// The state moves from kEmpty to kWriting to kStored and never back, so a stored text is final.
enum SlotState : int { kEmpty, kWriting, kStored };

struct VersionSlot {
    std::atomic<int> state{kEmpty};
    std::string text;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
VersionSlot& version_slot() {
    static VersionSlot slot;
    return slot;
}

}  // namespace

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be private to this source file.
const std::string_view kBuildOperatingSystem = kOperatingSystem;
const std::string_view kBuildProcessor = kProcessor;

std::string make_client_version_text(std::string_view version, std::string_view credit) {
    std::string text = "vorn v";
    text += version;
    text += " [";
    text += credit;
    text += "] (";
    text += kOperatingSystem;
    text += '/';
    text += kProcessor;
    text += ')';
    return text;
}

bool record_client_version_text(std::string text) {
    auto& slot = version_slot();
    int expected = kEmpty;
    // One caller can move the slot out of kEmpty. A loser returns at once, possibly while the
    // winner is still writing, so false does not mean that the text can be read yet.
    if (!slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
        return false;
    }
    slot.text = std::move(text);
    // This release store pairs with the acquire load in client_version_text: a reader that sees
    // kStored also sees the finished text. It must stay after the assignment.
    slot.state.store(kStored, std::memory_order_release);
    return true;
}

std::optional<std::string_view> client_version_text() {
    const auto& slot = version_slot();
    if (slot.state.load(std::memory_order_acquire) != kStored) {
        return std::nullopt;
    }
    // The view needs no copy because the text is not written again once stored.
    return std::string_view(slot.text);
}

std::string_view client_version_or_product_word() {
    return client_version_text().value_or("vorn");
}

}  // namespace vorn
