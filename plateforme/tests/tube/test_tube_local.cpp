/*
 * Checks the behaviour that the local pipe must show on every system: which names it refuses, how
 * two connections stay apart, and what each side sees when the other is gone or was not there.
 * Each exchange runs client and server in one coroutine, which connects first and accepts
 * afterwards, then returns texts that the test compares outside it. The fixture gives each test
 * its own folder, and lire_tout gathers a reply that may arrive in pieces.
 */
#include "plateforme/tests/tube/tube_local_test.hpp"

#include <utility>
#include <vector>

namespace {

using namespace test_tube;

TEST_F(TubeLocal, NomsRefuses) {
    // The list holds an empty name, a prefix with nothing after it, separators and the two folder
    // names. The last entry gives its length, as the literal would otherwise stop at the zero and
    // become the valid name a.
    for (const std::string& nom : std::vector<std::string>{"", R"(\\.\pipe\)", "a/b", "..", ".", R"(a\b)", std::string("a\0b", 3)}) {
        auto e = plateforme::chemin_tube(nom);
        ASSERT_FALSE(e.has_value()) << nom;
        EXPECT_TRUE(e.error().starts_with("nom de tube invalide")) << e.error();
    }
}

TEST_F(TubeLocal, DeuxClientsALaFoisChacunSesReponsesPuisFinDeFlux) {
    auto resultat = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        auto e = EcouteurTube::creer(ex, "kavoria_deux");
        if (!e) throw std::runtime_error(e.error());
        auto a = co_await plateforme::connecter_tube(ex, R"(\\.\pipe\kavoria_deux)");
        auto b = co_await plateforme::connecter_tube(ex, "kavoria_deux");
        auto sa = co_await (*e)->accepter();
        auto sb = co_await (*e)->accepter();
        if (!a || !b || !sa || !sb) throw std::runtime_error("connexion impossible");
        // Both are connected at once: each server side answers its own client.
        co_await (*a)->ecrire("de A\n");
        co_await (*b)->ecrire("de B\n");
        // The lengths are exact so that no read waits for more: "de A\n" is 5 bytes, and "pour "
        // in front of it makes 10.
        std::string la = co_await lire_tout(**sa, 5);
        std::string lb = co_await lire_tout(**sb, 5);
        // Accepts come in the order the system completes them, not always the order of the connects
        // (wine under load): what each side read says whose it is.
        if (la == "de B\n") {
            // The connection and its text are swapped together, so sa and la both belong to client
            // a from here on.
            std::swap(sa, sb);
            std::swap(la, lb);
        }
        co_await (*sb)->ecrire("pour " + lb);
        co_await (*sa)->ecrire("pour " + la);
        std::vector<std::string> r;
        r.push_back(co_await lire_tout(**a, 10));
        r.push_back(co_await lire_tout(**b, 10));
        // A client that goes away ends its stream: the read gives 0, the other client is untouched.
        a->reset();
        std::array<char, 16> tampon;
        auto fin = co_await (*sa)->lire(tampon);
        r.push_back(fin ? std::to_string(*fin) : fin.error());
        co_await (*b)->ecrire("encore");
        r.push_back(co_await lire_tout(**sb, 6));
        co_return r;
    });
    EXPECT_EQ(resultat, (std::vector<std::string>{"pour de A\n", "pour de B\n", "0", "encore"}));
}

TEST_F(TubeLocal, EcrireAUnClientPartiEstUneErreurPasUnSignal) {
    auto erreur = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        auto e = EcouteurTube::creer(ex, "kavoria_sigpipe");
        if (!e) throw std::runtime_error(e.error());
        auto client = co_await plateforme::connecter_tube(ex, "kavoria_sigpipe");
        auto serveur = co_await (*e)->accepter();
        if (!client || !serveur) throw std::runtime_error("connexion impossible");
        client->reset();
        const std::string ligne(4096, 'x');
        // The first writes after the client leaves may still be accepted, so the loop goes on
        // until one fails, up to 1000 times 4096 bytes.
        for (int i = 0; i < 1000; ++i) {
            auto r = co_await (*serveur)->ecrire(ligne);
            if (!r) co_return r.error();
        }
        co_return "aucune erreur";
    });
    EXPECT_NE(erreur, "aucune erreur");
    EXPECT_NE(erreur.find("os error"), std::string::npos) << erreur;
}

TEST_F(TubeLocal, ConnecterSansServeurEchoue) {
    auto erreur = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        auto c = co_await plateforme::connecter_tube(ex, "kavoria_absent");
        co_return c ? "connecté" : c.error();
    });
    // The message quotes the name as the caller gave it, without the pipe prefix.
    EXPECT_TRUE(erreur.starts_with("impossible de joindre le tube kavoria_absent")) << erreur;
}

}  // namespace
