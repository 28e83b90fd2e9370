// The chart's candle history: asked for with EXPORT_HISTORY on every record until one is loaded,
// loaded and deleted when the EA has written it; an unreadable one is kept and asked for again.

#include "banc_graphique.hpp"

namespace {

using namespace banc_grille;

enum class Fichier { absent, valide, illisible };

struct Etape {
    Fichier fichier;         // the history file when the record comes
    bool export_attendu;     // the record asks for the history (and goes no further)
    bool fichier_reste;      // the history file is still there afterwards
    std::uint64_t bougies;   // candles held after the record (when it was processed)
};

struct CasHistorique {
    std::string nom;
    std::vector<Etape> etapes;
    std::size_t avertissements;  // WARN lines about an unreadable history
};

class HistoriqueTest : public BancGraphique, public ::testing::WithParamInterface<CasHistorique> {
protected:
    static std::size_t exports(Graphique& g) {
        std::size_t n = 0;
        for (const auto& r : g.commandes->resumes()) n += r == "EXPORT_HISTORY";
        return n;
    }
};

TEST_P(HistoriqueTest, AskedForUntilLoaded) {
    auto& g = lancer();
    for (std::size_t i = 0; i < GetParam().etapes.size(); ++i) {
        SCOPED_TRACE(i);
        const Etape& e = GetParam().etapes[i];
        if (e.fichier == Fichier::valide) ecrire_fichier(g.historique(), historique_montant(800));
        if (e.fichier == Fichier::illisible) ecrire_fichier(g.historique(), R"({"symbol":"V75","candles":[)");
        if (e.fichier == Fichier::absent) fs::remove(g.historique());
        const auto exports_avant = exports(g);
        if (e.export_attendu) {
            demander_historique(g, record(200.25, 200.5));
        } else {
            traiter(g, record(200.25, 200.5));
            EXPECT_EQ(lire().candles_loaded, e.bougies);
        }
        EXPECT_EQ(exports(g) - exports_avant, e.export_attendu ? 1u : 0u);
        EXPECT_EQ(fs::exists(g.historique()), e.fichier_reste);
    }
    EXPECT_EQ(lignes("Historique illisible pour Volatility_75"), GetParam().avertissements);
}

// 800 candles keep the newest 500; the record's minute is a new one, so 500 stay held.
INSTANTIATE_TEST_SUITE_P(
    Cas, HistoriqueTest,
    ::testing::Values(
        CasHistorique{"absent_puis_charge",
                      {{Fichier::absent, true, false, 0},
                       {Fichier::absent, true, false, 0},
                       {Fichier::valide, false, false, 500},
                       {Fichier::absent, false, false, 500}},
                      0},
        CasHistorique{"valide_d_emblee", {{Fichier::valide, false, false, 500}, {Fichier::absent, false, false, 500}}, 0},
        // An unreadable file is kept (the EA may still be writing it), warned about once, asked for again.
        CasHistorique{"illisible_garde_puis_charge",
                      {{Fichier::illisible, true, true, 0},
                       {Fichier::illisible, true, true, 0},
                       {Fichier::valide, false, false, 500},
                       {Fichier::absent, false, false, 500}},
                      1},
        // Once loaded, an unreadable file replaces nothing and asks for nothing.
        CasHistorique{"illisible_apres_chargement",
                      {{Fichier::valide, false, false, 500},
                       {Fichier::illisible, false, true, 500},
                       {Fichier::illisible, false, true, 500}},
                      1}),
    [](const auto& info) { return info.param.nom; });

TEST_F(BancGraphique, LaterHistoryReplacesTheCandles) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(800));
    // Same minute as the newest candle of the history: that candle is updated, none is added.
    auto t = record(900.25, 900.5);
    t.timestamp = debut_utc - 31;
    traiter(g, t);
    EXPECT_EQ(lignes("📊 Ring Buffer initialisé"), 1u);
    EXPECT_TRUE(capture.contient("📊 Ring Buffer initialisé pour Volatility_75 : 500 / 500 bougies"));
    EXPECT_EQ(lire().candles_loaded, 500u);

    ecrire_fichier(g.historique(), historique_montant(100));
    traiter(g, t);
    EXPECT_TRUE(capture.contient("📊 Ring Buffer initialisé pour Volatility_75 : 100 / 500 bougies"));
    EXPECT_EQ(lire().candles_loaded, 100u);
    EXPECT_FALSE(fs::exists(g.historique()));
    // A record without a timestamp reads as 0: the minute of 1970-01-01 00:00, a new candle.
    t.timestamp = 0;
    traiter(g, t);
    EXPECT_EQ(lire().candles_loaded, 101u);
}

}  // namespace
