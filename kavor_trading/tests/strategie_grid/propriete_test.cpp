// Property of a smart-grid chart against an EA that takes its commands late, lags and repeats its
// records: never more positions than `max_trades`, a CLOSE_ALL in the slot is only ever replaced by
// the EA taking it, and no first entry while the grid's own CLOSE_ALL is pending.

#include <random>

#include "banc_essai/ea_modele/ea_modele.hpp"
#include "banc_graphique.hpp"

namespace {

using namespace banc_grille;
using banc_essai::CommandeModele;
using Genre = CommandeModele::Genre;

class ProprieteGrille : public BancGraphique, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(ProprieteGrille, ALateLaggingEaNeverPassesMaxTradesNorLosesACloseAll) {
    std::mt19937_64 alea(GetParam());
    changer_reglages([](SmartGridConfig& r) {
        r.max_trades = 3;
        r.base_step_points = 1.0;
    });
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    auto ea = banc_essai::EaModele::au_hasard(alea);
    std::normal_distribution<double> pas(0.0, 0.6);
    double bid = 160.25;
    std::size_t lus = 0;           // commands already handed to the model
    bool close_all_en_place = false;  // the file holds a CLOSE_ALL the EA has not taken
    std::size_t close_all_ecrits = 0;
    for (auto t = 100ms; t <= 20s; t += 100ms) {
        avancer(100ms);
        // What the chart wrote, in order: never anything but a CLOSE_ALL over an untaken CLOSE_ALL.
        const auto textes = [&] {
            std::lock_guard verrou(g.commandes->verrou);
            return g.commandes->textes;
        }();
        for (; lus < textes.size(); ++lus) {
            const std::string r = resume_commande(textes[lus]);
            if (close_all_en_place && r != "CLOSE_ALL") ADD_FAILURE() << r << " par-dessus un CLOSE_ALL à " << t.count() << " ms";
            close_all_en_place = r == "CLOSE_ALL";
            close_all_ecrits += close_all_en_place;
            const Genre genre = r.starts_with("BUY") || r.starts_with("SELL") ? Genre::ouverture
                                : close_all_en_place                          ? Genre::fermeture_totale
                                                                              : Genre::autre;
            ea.envoyer({genre, 1}, t);
        }
        // The EA takes the slot once its delay has passed.
        ea.avancer(t);
        if (ea.slot_libre() && fs::exists(g.commande())) {
            fs::remove(g.commande());
            close_all_en_place = false;
        }
        bid = std::clamp(bid + pas(alea), 150.0, 170.0);
        const auto vues = static_cast<std::uint32_t>(ea.positions_vues(t));
        const double profit = vues == 0 ? 0.0 : std::uniform_real_distribution<double>(-1.0, 0.1)(alea);
        // The record, handled at once, or behind an order that waits for the EA to take a CLOSE_ALL
        // still in the slot (a resend the EA has not reached yet): then the clock must go on.
        const int lectures = *g.lectures;
        ASSERT_TRUE(g.emetteur.essayer_envoyer(record(bid, bid + 0.25, vues, profit)));
        if (!attendre_que([&] { return *g.lectures > lectures && minuterie.dormeurs() >= 1; }, 200ms)) {
            ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
        }
    }
    EXPECT_LE(ea.positions_max(), 3);
    EXPECT_GT(close_all_ecrits, 0u);
}

INSTANTIATE_TEST_SUITE_P(Graines, ProprieteGrille, ::testing::Range<std::uint64_t>(1, 7));

}  // namespace
