// Clients of the engine's pipe that misbehave: they stop reading, or too many come at once.

#include "moteur_lance.hpp"

#include <thread>

#include "banc_essai/client_tube/limite_clients.hpp"
#include "plateforme/systeme_hote.hpp"
#include "plateforme/tube_local.hpp"

namespace {

using bout_en_bout::attendre_que;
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
    return banc_essai::reponse_ou_rien(client, inconnue);
}

TEST_F(MoteurTest, ClientsThatStopReadingAndLeaveAreReleased) {
    lancer();
    // wine keeps no count of a process's handles: there, the release shows as the engine serving its full
    // number of clients afterwards.
    const bool compte = !plateforme::sous_wine();
    const auto avant = moteur->descripteurs_ouverts();
    if (compte) {
        ASSERT_TRUE(avant);
    }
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
        while (servis.size() < plateforme::clients_simultanes_tube) {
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

// The pipe's limit through the built engine. The clients before the last served one are connected and
// idle; each row is one request from one client, in order: the last place is served, every client past
// it is turned away with its own WARN line, the idle ones keep their places, and a request that
// repeats a key is answered (the later value counts). A place comes back when its client leaves.
TEST_F(MoteurTest, ThePipeServesItsFullNumberOfClientsAndTurnsAwayEachOneMore) {
    constexpr std::size_t n = plateforme::clients_simultanes_tube;
    // Three descriptors for each client of this process, one for each in the engine, which inherits the limit.
    ASSERT_TRUE(plateforme::permettre_descripteurs(4 * n + 64));
    lancer();
    const std::string_view connecte = "INFO kavor_trading::ipc::server: ✅ [IPC] Interface Electron connectée avec succès !";
    for (std::size_t i = 0; i + 1 < n; ++i) client(i);
    ASSERT_TRUE(attendre_que([&] { return lignes_journal(connecte) == n - 1; })) << lignes_journal(connecte);
    const std::string refus = "WARN kavor_trading::ipc::server: ⚠️ [IPC] Client refusé : " + std::to_string(n) +
                              " clients déjà servis.";
    const std::string arret = R"({"id":4,"status":"stopped","success":true,"type":"STOP_REPLY"})";
    banc_essai::jouer_limite_clients(
        "kavoria_core", clients,
        {
            {n - 1, R"({"type":"X","id":4})", R"({"id":4,"message":"Commande IPC inconnue : X","type":"ERROR"})", 0},
            {n, inconnue, std::nullopt, 1},
            {0, inconnue, std::string(reponse_inconnue), 1},
            {n + 1, inconnue, std::nullopt, 2},
            {n - 2, R"({"id":4,"type":"STOP","x":1,"x":2})", arret, 2},
            {0, R"({"id":3,"id":4,"type":"X","type":"STOP"})", arret, 2},
        },
        [&] { return lignes_journal(refus); });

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
