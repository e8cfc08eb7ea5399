// CredentialError: the three ways a saved secret can fail, each with the one
// sentence the user sees. Nothing of the Secret Service's own wording, and
// nothing of the secret, ever reaches that sentence.
#pragma once

#include <string_view>

namespace vorn {

enum class CredentialError {
    NotFound,          // no entry under that account
    StoreUnavailable,  // no Secret Service, a locked collection, any D-Bus failure
    Invalid,           // a bad id, service name or stored value
};

std::string_view credential_error_text(CredentialError error);

}  // namespace vorn
