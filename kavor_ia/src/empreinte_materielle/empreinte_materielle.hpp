#pragma once
// Machine fingerprint and machine hash. The hash ("HWID-" + 64 upper-case hex digits of SHA-256 over
// the salt and the fingerprint) is part of both vault keys; neither it nor the fingerprint is ever
// printed, logged or sent.
//
// Fingerprint, first source with a non-empty value (trimmed of Unicode white space, invalid UTF-8
// replaced): "WIN-" + machine GUID; "WIN-UUID-" + product UUID; "UNIVERSAL-" + computer name + "-" +
// user name (COMPUTERNAME, else HOSTNAME, else "kavor_station"; USERNAME, else USER, else "trader";
// a variable set to the empty text yields an empty name, one that is not valid UTF-8 counts as unset).

#include <string>
#include <string_view>

#include "plateforme/environnement.hpp"
#include "plateforme/identite_machine.hpp"

namespace empreinte_materielle {

// Built-in salt, used when the setting KAVOR_SEL_EMPREINTE is unset or empty. Changing it changes
// the machine hash and so makes every existing vault unreadable.
inline constexpr std::string_view sel_par_defaut = "KAVOR_EMPREINTE_SEL_V01";

std::string lire_empreinte_materielle(const plateforme::IdentiteMachine& identite,
                                      const plateforme::Environnement& environnement);

// "HWID-" followed by the SHA-256 of the salt bytes immediately followed by the fingerprint bytes,
// in upper-case hexadecimal (69 characters).
std::string calculer_hash_empreinte(std::string_view sel, std::string_view empreinte);

// The salt the process uses: KAVOR_SEL_EMPREINTE when set and not empty, else the built-in one.
std::string sel_empreinte(const plateforme::Environnement& environnement);

// The machine hash of this process. The first call computes the fingerprint (and reads the salt)
// from the system's facilities, once for the process; concurrent first callers wait for it. Every
// call computes the hash from them again. Cannot fail.
std::string hash_empreinte_materielle();

}  // namespace empreinte_materielle
