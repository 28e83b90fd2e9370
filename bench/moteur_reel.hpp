#pragma once
// What the live-path benchmarks share: the real `kavor_trading` beside this benchmark's own binary,
// started in a temporary home with a pipe client, and an EA side that renames whole statuses over its
// status file with the file system's own times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/programme_construit.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/processus_enfant.hpp"

namespace bench_live {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr std::string_view derniere_ligne_demarrage =
    "✅ L'API REST est désactivée. Utilisation exclusive de l'IPC (Named Pipe).";

// The engine process of a benchmark: its temporary home is this process's too (settings, EA folders,
// socket), so that the benchmark writes where the engine reads.
class MoteurReel {
public:
    MoteurReel() { temp_.appliquer_environnement(); }
    ~MoteurReel() {
        client_.reset();
        if (processus_) (void)processus_->terminer(5s);
    }

    const banc_essai::DossierTemporaire& temp() const { return temp_; }
    fs::path racine_echange() const {
        return banc_essai::racine_echange_simulee(banc_essai::fichiers_communs_de(temp_.roaming()));
    }

    // False (with a line on standard error) when the engine did not come up.
    bool lancer() {
        const auto exe = plateforme::chemin_executable();
        if (!exe) {
            std::fprintf(stderr, "programme introuvable : %s\n", exe.error().c_str());
            return false;
        }
        auto env = temp_.environnement_enfant();
        std::erase_if(env, [](const std::string& e) { return e.starts_with("NO_COLOR="); });
        env.push_back("NO_COLOR=1");
        const fs::path travail = temp_.racine() / "app" / "backend";
        fs::create_directories(travail);
        auto lance = plateforme::ProcessusEnfant::lancer(banc_essai::programme_construit(exe->parent_path(), "kavor_trading"),
                                                         {}, env, travail);
        if (!lance) {
            std::fprintf(stderr, "kavor_trading ne démarre pas : %s\n", lance.error().c_str());
            return false;
        }
        processus_ = std::move(*lance);
        if (!processus_->attendre_sortie(derniere_ligne_demarrage, 20s)) {
            std::fprintf(stderr, "kavor_trading n'a pas fini son démarrage\n");
            return false;
        }
        client_ = banc_essai::ClientTube::connecter("kavoria_core");
        return true;
    }

    std::optional<std::string> requete(std::string_view ligne) { return client_->requete(ligne); }
    // The engine's last console lines, on standard error: what a failed run was doing.
    void montrer_fin_sortie(std::size_t nombre) const { montrer_lignes_de("", nombre); }
    // The engine's last `nombre` console lines that name `morceau`, on standard error.
    void montrer_lignes_de(std::string_view morceau, std::size_t nombre) const {
        if (!processus_) return;
        std::vector<std::string> trouvees;
        for (auto& ligne : processus_->lignes_sortie())
            if (ligne.find(morceau) != std::string::npos) trouvees.push_back(std::move(ligne));
        for (std::size_t i = trouvees.size() > nombre ? trouvees.size() - nombre : 0; i < trouvees.size(); ++i)
            std::fprintf(stderr, "  | %s\n", trouvees[i].c_str());
    }
    plateforme::ProcessusEnfant& processus() { return *processus_; }

private:
    banc_essai::DossierTemporaire temp_;
    std::unique_ptr<plateforme::ProcessusEnfant> processus_;
    std::unique_ptr<banc_essai::ClientTube> client_;
};

// One EA folder as the EA keeps it: a status written whole under a temporary name and renamed over
// the status file; its time is whatever the file system gives it.
class DossierEa {
public:
    DossierEa(fs::path dossier, std::string nom_status, std::string nom_commande)
        : dossier_(std::move(dossier)), status_(dossier_ / nom_status), commande_(dossier_ / nom_commande) {
        fs::create_directories(dossier_);
        temporaire_ = status_;
        temporaire_ += ".part";
    }
    const fs::path& dossier() const { return dossier_; }
    const fs::path& chemin_status() const { return status_; }
    const fs::path& chemin_commande() const { return commande_; }

    // `juste_avant` runs between the write and the rename: a clock read there cannot come after a
    // command the engine writes for this status.
    void ecrire_status(const std::string& texte, const std::function<void()>& juste_avant = {}) const {
        {
            std::ofstream flux(temporaire_, std::ios::binary | std::ios::trunc);
            flux << texte;
        }
        if (juste_avant) juste_avant();
        std::error_code ec;
        fs::rename(temporaire_, status_, ec);
    }
    bool commande_presente() const {
        std::error_code ec;
        return fs::exists(commande_, ec);
    }
    void prendre_commande() const {
        std::error_code ec;
        fs::remove(commande_, ec);
    }
    // Takes the command in one step, by renaming it out of the slot, then reads it: a command the
    // engine writes meanwhile stays in the slot, where a read followed by a removal would delete it
    // unread. Empty: the slot was empty.
    std::optional<std::string> prendre_commande_lue() const {
        fs::path prise = commande_;
        prise += ".prise";
        std::error_code ec;
        fs::rename(commande_, prise, ec);
        if (ec) return std::nullopt;
        std::ifstream flux(prise, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
    }
    // Deletes the command taken, as an EA deletes a command it has run. The next take then renames onto
    // a free name: a rename over a file makes ext4 write that file's data out first (auto_da_alloc),
    // which an EA deleting its command never waits for.
    void jeter_commande_prise() const {
        fs::path prise = commande_;
        prise += ".prise";
        std::error_code ec;
        fs::remove(prise, ec);
    }

private:
    fs::path dossier_;
    fs::path status_;
    fs::path commande_;
    fs::path temporaire_;
};

// Quantiles of samples in microseconds.
struct Echantillons {
    std::vector<double> us;
    double quantile(double q) const {
        if (us.empty()) return -1.0;
        std::vector<double> tri = us;
        std::sort(tri.begin(), tri.end());
        const auto rang = static_cast<std::size_t>(static_cast<double>(tri.size() - 1) * q + 0.5);
        return tri[std::min(tri.size() - 1, rang)];
    }
    double pire() const { return us.empty() ? -1.0 : *std::max_element(us.begin(), us.end()); }
};

inline double pourcent_coeur(std::chrono::nanoseconds cpu, std::chrono::nanoseconds duree) {
    return duree.count() > 0 ? 100.0 * static_cast<double>(cpu.count()) / static_cast<double>(duree.count()) : 0.0;
}

inline const char* oui_non(bool ok) { return ok ? "OUI" : "NON"; }

}  // namespace bench_live
