#pragma once
// Table entries whose value when missing is the member's initialiser in the record.

#include <string_view>

#include "commun/json/enregistrement.hpp"

namespace config::detail {

template <class R, class M>
commun::json::Champ<R> champ_defaut(std::string_view nom, M R::*membre) {
    static const R defaut{};
    return commun::json::champ(nom, membre, defaut.*membre);
}

}  // namespace config::detail
