/*
 * Plays a table of requests on a growing set of pipe clients, checking each reply and the running
 * count of refusals with GoogleTest.
 */
#include "banc_essai/client_tube/limite_clients.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace banc_essai {

std::optional<std::string> reponse_ou_rien(ClientTube& client, std::string_view ligne, std::chrono::milliseconds delai) {
    try {
        return client.requete(ligne, delai);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void jouer_limite_clients(std::string_view nom_tube, std::vector<std::unique_ptr<ClientTube>>& clients,
                          const std::vector<CasLimiteClients>& cas, const std::function<std::size_t()>& refus_vus) {
    // With one client connected, a row naming index 3 first connects 1, 2 and 3.
    for (const auto& c : cas) {
        while (clients.size() <= c.client) clients.push_back(ClientTube::connecter(nom_tube));
        EXPECT_EQ(reponse_ou_rien(*clients[c.client], c.ligne), c.reponse) << c.client << " " << c.ligne;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The count may lag behind the reply, so it is polled. The match is exact: a count already
        // past the expected one waits out the deadline, then fails.
        while (refus_vus() != c.refus && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(refus_vus(), c.refus) << c.client << " " << c.ligne;
    }
}

}  // namespace banc_essai
