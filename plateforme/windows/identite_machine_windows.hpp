#pragma once
// Windows machine identity: each identifier is what a PowerShell query prints on its standard output,
// the query bounded by the time-out (see plateforme/identite_machine.hpp). The commands are parameters
// so that tests can run other programs in their place.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/identite_machine.hpp"

namespace plateforme {

// PowerShell's own start takes seconds on a cold or busy machine, and an identifier missed at the time-out
// changes the fingerprint (and so the key of what it protects): the queries get longer than the files
// read on POSIX.
inline constexpr std::chrono::milliseconds delai_identite_machine_windows{10000};

// "powershell" "-NoProfile" "-Command" and the query.
std::vector<std::string> commande_powershell(std::string requete);

class IdentiteMachineWindows final : public IdentiteMachine {
public:
    // Each command: a program (looked up on the search path, never in the current folder) and its arguments.
    explicit IdentiteMachineWindows(
        std::vector<std::string> commande_guid =
            commande_powershell("(Get-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Cryptography').MachineGuid"),
        std::vector<std::string> commande_uuid =
            commande_powershell("(Get-CimInstance -Class Win32_ComputerSystemProduct).UUID"),
        std::chrono::milliseconds delai = delai_identite_machine_windows);

    std::optional<std::string> guid_machine() const override;
    std::optional<std::string> uuid_produit() const override;

private:
    std::vector<std::string> commande_guid_;
    std::vector<std::string> commande_uuid_;
    std::chrono::milliseconds delai_;
};

}  // namespace plateforme
