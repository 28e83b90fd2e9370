#pragma once
// Per-kind texts of the pipe replies and log lines (selection, settings update, pre-flight).
// The EA display names come from verificateur_de_ea::nom_affichage_ea.

#include <string_view>

#include "type_strategie/strategy_kind.hpp"

namespace ipc {

struct TextesStrategie {
    std::string_view actifs_autorises;  // "allowed_assets"
    std::string_view ea_attendu;        // "expected_ea"; the EA source file is this name + ".mq5"
    std::string_view journal_decodage;  // ERROR line of a refused record
    std::string_view journal_sauvegarde;  // ERROR line of a failed save
    std::string_view journal_mise_a_jour;  // INFO line of a saved update
    std::string_view erreur_format;     // "error" of a refused record
    std::string_view message_mise_a_jour;  // "message" of a saved update
    std::string_view cle_enregistrement;   // reply key of the record
    std::string_view refus_graphique;   // pre-flight refusal of a chart
};

const TextesStrategie& textes_strategie(type_strategie::StrategyKind kind);

}  // namespace ipc
