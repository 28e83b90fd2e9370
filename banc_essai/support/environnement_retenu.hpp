#pragma once
// An environment whose reads wait at a gate the test closes: the stand-in for a settings read that the
// disk holds up (the settings file's folder and key are read through it first). Reads pass through to
// the process environment.

#include <optional>
#include <string>
#include <string_view>

#include "banc_essai/support/porte.hpp"
#include "plateforme/environnement.hpp"

namespace banc_essai {

class EnvironnementRetenu final : public plateforme::Environnement {
public:
    std::optional<std::string> lire(std::string_view nom) const override {
        porte.passer();
        return plateforme::environnement_systeme().lire(nom);
    }

    mutable Porte porte;
};

}  // namespace banc_essai
