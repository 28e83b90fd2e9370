// The engine's pipe: any bytes cut into lines and each line handled as a client request, replies
// written. The user's folders point below a regular file, so no request can create a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commun/execution/runtime.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/json/json.hpp"
#include "etat_moteur/engine_state.hpp"
#include "ipc/decoupeur_lignes.hpp"
#include "ipc/server.hpp"
#include "plateforme/environnement.hpp"

namespace {

struct Banc {
    std::unique_ptr<commun::execution::Runtime> runtime;
    ipc::ContexteIpc contexte;
};

Banc& banc() {
    static Banc b = [] {
        Banc n;
        n.runtime = std::move(*commun::execution::Runtime::creer(1, 1));
        n.contexte.etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
        n.contexte.pool = &n.runtime->pool();
        return n;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto bouchon = std::filesystem::temp_directory_path() / "kavor_fuzz_ligne_moteur";
    { std::ofstream creer(bouchon); }  // an empty regular file
    const std::string sous = commun::fichiers::texte_chemin(bouchon / "x");
    for (const char* nom : {"HOME", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "KAVOR_DATA_DIR"}) {
        plateforme::definir_variable_environnement(nom, sous);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    auto& b = banc();
    ipc::DecoupeurLignes decoupeur;
    std::vector<ipc::MorceauLigne> morceaux;
    decoupeur.ajouter(std::string_view(reinterpret_cast<const char*>(donnees), taille), morceaux);
    for (const auto& morceau : morceaux) {
        if (morceau.genre != ipc::MorceauLigne::Genre::ligne) continue;
        auto reponse = b.runtime->bloquer_sur(ipc::repondre_ligne(morceau.texte, b.contexte));
        if (reponse) (void)commun::json::ecrire(*reponse);
    }
    return 0;
}
