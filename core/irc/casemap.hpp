// IRC case mapping: when two nicknames, channel or conversation names are the
// same name.
//
// Every comparison of names in the core and the profile goes through casefold
// under the server's Casemapping; folded names are keys, never shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

enum class Casemapping { Ascii, Rfc1459, Rfc1459Strict };

// The mapping in force whenever none is known (never learnt, unreadable, or a
// new connection before the server announced its own).
inline constexpr Casemapping kDefaultCasemapping = Casemapping::Rfc1459;

// "ascii", "rfc1459", "rfc1459-strict": the JSON, profile and CASEMAPPING form.
std::string_view to_text(Casemapping mapping);

// Matches the three text forms exactly (case-sensitively).
std::optional<Casemapping> casemapping_from_text(std::string_view text);

// Folds A-Z always, "[]\\" under both rfc1459 forms and "^" under rfc1459;
// every other byte, non-ASCII included, is copied unchanged.
std::string casefold(std::string_view name, Casemapping mapping);

// The same fold into `out`, replacing what it held and reusing its capacity:
// a reader folding name after name allocates only for a longer name.
void casefold_into(std::string_view name, Casemapping mapping, std::string& out);

// Equal folds, compared without building them.
bool names_equal(std::string_view a, std::string_view b, Casemapping mapping);

}  // namespace vorn
