/*
 * Maps each credential failure to its fixed sentence; the text for Invalid stands after the
 * switch, so a value outside the enumeration gets that sentence too.
 */
#include "app/shell/credentials/credential_error.hpp"

namespace vorn {

std::string_view credential_error_text(CredentialError error) {
    switch (error) {
        case CredentialError::NotFound:
            return "No saved credentials were found for this server.";
        case CredentialError::StoreUnavailable:
            return "The system credential store is unavailable or access was denied.";
        case CredentialError::Invalid:
            break;
    }
    return "The saved credentials are invalid. Enter them again.";
}

}  // namespace vorn
