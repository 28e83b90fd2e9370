#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commun/journal/console_differee.hpp"
#include "commun/journal/ecrivain_differe.hpp"

namespace {

using namespace std::chrono_literals;
using commun::journal::ConsoleDifferee;
using commun::journal::EcrivainDiffere;

// What reached the console, batch by batch.
struct Ecran {
    std::mutex verrou;
    std::condition_variable arrivee;
    std::string texte;
    int lots = 0;

    ConsoleDifferee::Sortie sortie() {
        return [this](std::string_view lot) {
            {
                std::lock_guard l(verrou);
                texte.append(lot);
                ++lots;
            }
            arrivee.notify_all();
        };
    }
    bool attendre(std::string_view morceau, std::chrono::milliseconds delai) {
        std::unique_lock l(verrou);
        return arrivee.wait_for(l, delai, [&] { return texte.find(morceau) != std::string::npos; });
    }
    std::vector<std::string> lignes() {
        std::lock_guard l(verrou);
        std::vector<std::string> v;
        std::istringstream flux(texte);
        for (std::string ligne; std::getline(flux, ligne);) v.push_back(ligne);
        return v;
    }
};

TEST(ConsoleDifferee, LesLignesDePlusieursFilsSortentToutesDansLOrdreDeChacun) {
    Ecran ecran;
    constexpr int fils = 4, par_fil = 500;
    {
        ConsoleDifferee console(ecran.sortie(), 1ms, 3);
        std::vector<std::thread> emetteurs;
        for (int f = 0; f < fils; ++f)
            emetteurs.emplace_back([&console, f] {
                for (int i = 0; i < par_fil; ++i) {
                    console.ecrire_brut(fmt::format("{} {}\n", f, i));
                    // Some lines come while the writer sleeps, others while it looks every period.
                    if (i % 100 == 0) std::this_thread::sleep_for(5ms);
                }
            });
        for (auto& e : emetteurs) e.join();
        // The last lines are still waiting: the end writes them.
    }
    std::vector<int> suivante(fils, 0);
    const auto lignes = ecran.lignes();
    ASSERT_EQ(lignes.size(), static_cast<std::size_t>(fils * par_fil));
    for (const auto& ligne : lignes) {
        int f = -1, i = -1;
        ASSERT_EQ(std::sscanf(ligne.c_str(), "%d %d", &f, &i), 2) << ligne;
        ASSERT_EQ(i, suivante.at(static_cast<std::size_t>(f))++) << ligne;
    }
}

TEST(ConsoleDifferee, UneLigneApresUnLongSilenceSortSansAttendreLaFin) {
    Ecran ecran;
    ConsoleDifferee console(ecran.sortie(), 1ms, 2);
    console.ecrire_brut("avant\n");
    ASSERT_TRUE(ecran.attendre("avant", 5s));
    // Long enough for the writer to stop looking and sleep: the next line must wake it.
    std::this_thread::sleep_for(100ms);
    console.ecrire_brut("après le silence\n");
    EXPECT_TRUE(ecran.attendre("après le silence", 5s));
}

// A period longer than any test: what was handed over comes out because `vider` asks for it, and
// `vider` returns once it is out, whether the writer was waiting for its period or writing.
TEST(EcrivainDiffere, ViderRendLaMainUneFoisToutSorti) {
    Ecran ecran;
    EcrivainDiffere ecrivain(ecran.sortie(), 1h, 1);
    ecrivain.vider();  // nothing handed over: nothing to wait for
    for (int i = 0; i < 200; ++i) {
        ecrivain.ajouter(fmt::format("{}\n", i));
        if (i % 50 == 0) ecrivain.vider();
    }
    ecrivain.vider();
    const auto lignes = ecran.lignes();
    ASSERT_EQ(lignes.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(lignes[static_cast<std::size_t>(i)], std::to_string(i));
}

}  // namespace
