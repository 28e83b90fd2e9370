// Clients of the engine's pipe that misbehave: they stop reading, or too many come at once.

#include "moteur_lance.hpp"

#include <thread>

#include "plateforme/systeme_hote.hpp"

namespace {

using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

constexpr std::string_view inconnue = R"({"type":"X"})";
constexpr std::string_view reponse_inconnue = R"({"message":"Commande IPC inconnue : X","type":"ERROR"})";

// Waits until the engine holds no more descriptors than `plafond`.
bool descripteurs_revenus(const plateforme::ProcessusEnfant& moteur, std::size_t plafond) {
    const auto limite = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto n = moteur.descripteurs_ouverts();
        if (n && *n <= plafond) return true;
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The reply to one request; none when the engine closed the connection (the write may then fail).
std::optional<std::string> reponse_ou_rien(banc_essai::ClientTube& client) {
    try {
        return client.requete(inconnue, 5s);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

TEST_F(MoteurTest, ClientsThatStopReadingAndLeaveAreReleased) {
    lancer();
    // wine keeps no count of a process's handles: there, the release shows as the engine serving its full
    // number of clients afterwards.
    const bool compte = !plateforme::sous_wine();
    const auto avant = moteur->descripteurs_ouverts();
    if (compte) ASSERT_TRUE(avant);
    std::vector<std::thread> fils;
    std::vector<std::size_t> envoyees(4);
    for (std::size_t i = 0; i < envoyees.size(); ++i) {
        fils.emplace_back([&, i] { envoyees[i] = banc_essai::ClientTube::saturer_puis_fermer("kavoria_core", inconnue); });
    }
    for (auto& f : fils) f.join();
    for (const auto n : envoyees) EXPECT_GT(n, 1000u);
    if (compte) {
        EXPECT_TRUE(descripteurs_revenus(*moteur, *avant)) << *moteur->descripteurs_ouverts() << " > " << *avant;
        EXPECT_EQ(echange(inconnue), reponse_inconnue) << sortie();
    } else {
        // Up to 10 s for the engine to see them gone: a client turned away meanwhile comes again.
        const auto limite = std::chrono::steady_clock::now() + 10s;
        std::vector<std::unique_ptr<banc_essai::ClientTube>> servis;
        while (servis.size() < 64) {
            auto c = banc_essai::ClientTube::connecter("kavoria_core");
            const auto r = reponse_ou_rien(*c);
            if (r) {
                EXPECT_EQ(*r, reponse_inconnue);
                servis.push_back(std::move(c));
                continue;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), limite) << servis.size() << " clients servis\n" << sortie();
            std::this_thread::sleep_for(20ms);
        }
    }
}

TEST_F(MoteurTest, SixtyFifthClientIsTurnedAwayUntilAPlaceIsFree) {
    lancer();
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(echange(inconnue, i), reponse_inconnue) << i;
    auto refuse = banc_essai::ClientTube::connecter("kavoria_core");
    EXPECT_EQ(reponse_ou_rien(*refuse), std::nullopt);
    EXPECT_TRUE(journal_contient("WARN kavor_trading::ipc::server: ⚠️ [IPC] Client refusé : 64 clients déjà servis."))
        << sortie();
    // Those served still are.
    EXPECT_EQ(echange(inconnue, 63), reponse_inconnue);

    clients[0]->fermer();
    // The place comes back once the engine has seen the end of that client.
    std::optional<std::string> reponse;
    for (int essai = 0; essai < 100 && !reponse; ++essai) {
        auto nouveau = banc_essai::ClientTube::connecter("kavoria_core");
        reponse = reponse_ou_rien(*nouveau);
    }
    EXPECT_EQ(reponse, std::string(reponse_inconnue));
}

}  // namespace
