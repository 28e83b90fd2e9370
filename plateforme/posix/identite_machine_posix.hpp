#pragma once
// POSIX machine identity: reads two small files, each read bounded by the time-out (see
// plateforme/identite_machine.hpp). The paths are parameters so tests can point them elsewhere.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "plateforme/identite_machine.hpp"

namespace plateforme {

class IdentiteMachinePosix final : public IdentiteMachine {
public:
    explicit IdentiteMachinePosix(std::filesystem::path fichier_guid = "/etc/machine-id",
                                  std::filesystem::path fichier_uuid = "/sys/class/dmi/id/product_uuid",
                                  std::chrono::milliseconds delai = delai_identite_machine);

    std::optional<std::string> guid_machine() const override;
    std::optional<std::string> uuid_produit() const override;

private:
    std::filesystem::path fichier_guid_;
    std::filesystem::path fichier_uuid_;
    std::chrono::milliseconds delai_;
};

}  // namespace plateforme
