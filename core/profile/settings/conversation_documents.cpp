// Loading and saving the closed-conversation and display-name documents
// through the settings table.
#include "core/profile/settings/conversation_documents.hpp"

#include "core/json/document.hpp"
#include "core/profile/settings/settings_table.hpp"

namespace vorn {
namespace {

// No row, a value that is not UTF-8 text, or a text that is not a document
// of this shape gives the empty map; only the database can fail.
template <class Document>
Result<Document, ProfileError> load_document_or_empty(ProfileStore& store, std::string_view key) {
    auto text = read_setting_if_text(store, key);
    if (!text) {
        return fail(std::move(text).error());
    }
    if (!text->has_value()) {
        return Document{};
    }
    auto document = json::read_document<Document>(**text);
    if (!document) {
        return Document{};
    }
    return std::move(document).value();
}

}  // namespace

Result<ClosedBuffers, ProfileError> load_closed_buffers(ProfileStore& store) {
    return load_document_or_empty<ClosedBuffers>(store, kClosedBuffersKey);
}

Result<void, ProfileError> save_closed_buffers(ProfileStore& store, const ClosedBuffers& closed) {
    return save_setting_document(store, kClosedBuffersKey, closed);
}

Result<BufferNames, ProfileError> load_buffer_names(ProfileStore& store) {
    return load_document_or_empty<BufferNames>(store, kBufferNamesKey);
}

Result<void, ProfileError> save_buffer_names(ProfileStore& store, const BufferNames& names) {
    return save_setting_document(store, kBufferNamesKey, names);
}

}  // namespace vorn
