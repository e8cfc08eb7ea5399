/*
 * Runs the choices through a fixed row of tests and returns the text of the first one that fails,
 * or none when all pass, so their order decides which refusal is shown when several apply.
 */
#include "app/commands/connect/sign_in_choices.hpp"

#include "core/session/attempt/session_start.hpp"

namespace vorn {

std::optional<std::string_view> check_sign_in_choices(const SignInChoices& choices, bool tls) {
    if (choices.saved_server_password && choices.typed_server_password) {
        return kChooseOneServerPassword;
    }
    if ((choices.saved_server_password || choices.typed_server_password) && !tls) {
        return kPasswordNeedsTls;
    }
    if (choices.saved_sasl && choices.typed_sasl) {
        return kChooseOneSaslLogin;
    }
    // Comes before the certificate tests: a saved login and a certificate without TLS are answered
    // with `kPlainNeedsTls`, not with `kChoosePlainOrCertificate`.
    if (choices.saved_sasl && !tls) {
        return kPlainNeedsTls;
    }
    if (choices.saved_sasl && choices.client_certificate) {
        return kChoosePlainOrCertificate;
    }
    if (choices.client_certificate && choices.typed_sasl) {
        return kChoosePlainOrCertificate;
    }
    if (choices.client_certificate && !tls) {
        return kExternalNeedsTls;
    }
    return std::nullopt;
}

}  // namespace vorn
