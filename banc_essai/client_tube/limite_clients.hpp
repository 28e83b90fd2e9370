#pragma once
// For tests: a program's limit of clients on its pipe, played as a table against the running program.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "banc_essai/client_tube/client_tube.hpp"

namespace banc_essai {

// The reply to one request line; none when the program closed the connection (the write may then fail).
std::optional<std::string> reponse_ou_rien(ClientTube& client, std::string_view ligne,
                                           std::chrono::milliseconds delai = std::chrono::seconds(5));

struct CasLimiteClients {
    std::size_t client;                  // index in the clients; those before it are connected first, in order
    std::string_view ligne;              // sent by that client
    std::optional<std::string> reponse;  // none: the client is turned away
    std::size_t refus;                   // refusal lines of the program so far
};

// Plays the rows in order: `clients` grows with connections to `nom_tube` as a row names a new index;
// each row's reply is checked, and `refus_vus` is waited on (up to 10 s) until it gives the row's count.
void jouer_limite_clients(std::string_view nom_tube, std::vector<std::unique_ptr<ClientTube>>& clients,
                          const std::vector<CasLimiteClients>& cas, const std::function<std::size_t()>& refus_vus);

}  // namespace banc_essai
