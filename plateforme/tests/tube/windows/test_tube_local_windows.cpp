// What only the Windows pipe has: its name is the pipe itself, the first instance holds it, and
// clients may queue up beyond the instances the server keeps waiting.

#include "plateforme/tests/tube/tube_local_test.hpp"

#include <memory>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace {

using namespace test_tube;

TEST_F(TubeLocal, LeNomEstLeTubeLuiMeme) {
    struct Cas {
        std::string donne;
        std::wstring chemin;
    };
    // The short and full forms must give the same path, and the third row checks that the UTF-8
    // name is converted to UTF-16.
    for (const auto& [donne, chemin] : std::vector<Cas>{{"kavoria_test", LR"(\\.\pipe\kavoria_test)"},
                                                        {R"(\\.\pipe\kavoria_test)", LR"(\\.\pipe\kavoria_test)"},
                                                        {"kavoria_é", L"\\\\.\\pipe\\kavoria_\u00e9"}}) {
        auto c = plateforme::chemin_tube(donne);
        ASSERT_TRUE(c) << c.error();
        EXPECT_EQ(c->native(), chemin) << donne;
    }
    auto nom = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        // Names are the machine's: each test takes its own, as tests run side by side.
        auto e = EcouteurTube::creer(ex, "kavoria_nom");
        if (!e) co_return e.error();
        EXPECT_EQ((*e)->chemin().native(), LR"(\\.\pipe\kavoria_nom)");
        co_return (*e)->nom();
    });
    EXPECT_EQ(nom, R"(\\.\pipe\kavoria_nom)");
}

TEST_F(TubeLocal, NomsInvalidesPourWindows) {
    // The byte FF occurs in no UTF-8 text, so this name has no wide form to hand to the system.
    auto invalide = plateforme::chemin_tube("kavoria_\xff");
    ASSERT_FALSE(invalide);
    EXPECT_TRUE(invalide.error().starts_with("nom de tube invalide")) << invalide.error();
    // The limit applies to the whole path: 250 letters are under the 256 characters Windows allows
    // for a pipe name, but the 9 of the prefix bring it to 259.
    auto long_ = plateforme::chemin_tube(std::string(250, 'a'));
    ASSERT_FALSE(long_);
    EXPECT_TRUE(long_.error().starts_with("chemin de tube trop long")) << long_.error();
}

TEST_F(TubeLocal, LeNomEstPrisTantQueLePremierServeurVit) {
    auto resultat = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> r;
        auto premier = EcouteurTube::creer(ex, R"(\\.\pipe\kavoria_test)");
        if (!premier) throw std::runtime_error(premier.error());
        auto second = EcouteurTube::creer(ex, "kavoria_test");
        r.push_back(second ? "second créé" : second.error());
        // There is no file to remove here: the name is free again once the first listener's
        // handles are closed.
        premier->reset();
        auto troisieme = EcouteurTube::creer(ex, "kavoria_test");
        r.push_back(troisieme ? "recréé" : troisieme.error());
        co_return r;
    });
    EXPECT_EQ(resultat, (std::vector<std::string>{
                            R"(Accès refusé : le tube \\.\pipe\kavoria_test est déjà servi par un autre processus)",
                            "recréé"}));
}

// Echoes one line back, prefixed.
awaitable<void> repondre(std::shared_ptr<ConnexionTube> c) {
    // The coroutine holds its own share of the connection, which therefore stays open until the
    // reply is written, even though servir has moved on to the next client.
    std::string ligne;
    std::array<char, 16> tampon;
    while (!ligne.ends_with('\n')) {
        auto n = co_await c->lire(tampon);
        // A stream that ends or fails before the line is complete gets no reply.
        if (!n || *n == 0) co_return;
        ligne.append(tampon.data(), *n);
    }
    // Once this is written the last share on the server side goes and the connection closes, which
    // is how the client learns that the reply is complete.
    co_await c->ecrire("reçu " + ligne);
}

// Takes the given number of clients, then ends and releases its share of the listener. An accept
// that fails ends it early.
awaitable<void> servir(std::shared_ptr<EcouteurTube> e, int clients) {
    for (int i = 0; i < clients; ++i) {
        auto c = co_await e->accepter();
        if (!c) co_return;
        // Each client is answered in a coroutine of its own, so one that is slow to send its line
        // does not hold up the next accept.
        boost::asio::co_spawn(co_await boost::asio::this_coro::executor, repondre(*c), boost::asio::detached);
    }
}

TEST_F(TubeLocal, PlusDeClientsQueDInstancesEnAttente) {
    constexpr int nombre = 20;
    auto reponses = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        auto e = EcouteurTube::creer(ex, "kavoria_foule");
        if (!e) throw std::runtime_error(e.error());
        // The listener becomes shared because servir runs detached and must keep it alive by
        // itself.
        std::shared_ptr<EcouteurTube> ecouteur = std::move(*e);
        auto serveur = servir(ecouteur, nombre);
        boost::asio::co_spawn(ex, std::move(serveur), boost::asio::detached);
        // All connected before any reads a reply: the server must replace each instance it takes.
        std::vector<std::shared_ptr<ConnexionTube>> clients;
        for (int i = 0; i < nombre; ++i) {
            auto c = co_await plateforme::connecter_tube(ex, "kavoria_foule");
            if (!c) throw std::runtime_error(c.error());
            // Each client sends its own number, so a reply that reached the wrong client would be
            // noticed.
            co_await (*c)->ecrire(std::to_string(i) + "\n");
            clients.push_back(*c);
        }
        std::vector<std::string> r;
        // 64 is more than a reply can hold, "reçu 19\n" being 9 bytes, so each read goes on until
        // repondre has released the connection and the stream ends.
        for (auto& c : clients) r.push_back(co_await lire_tout(*c, 64));
        co_return r;
    }, std::chrono::seconds(30));
    // The count is checked first, as the loop below indexes the vector.
    ASSERT_EQ(reponses.size(), static_cast<std::size_t>(nombre));
    for (int i = 0; i < nombre; ++i) EXPECT_EQ(reponses[i], "reçu " + std::to_string(i) + "\n");
}

TEST_F(TubeLocal, ClientPartiAvantLAccueilEtServeurParti) {
    auto resultat = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> r;
        std::array<char, 16> tampon;
        auto e = EcouteurTube::creer(ex, "kavoria_é");
        if (!e) throw std::runtime_error(e.error());
        {
            // Connected and gone before the server took it: its stream is simply over.
            auto parti = co_await plateforme::connecter_tube(ex, "kavoria_é");
            if (!parti) throw std::runtime_error(parti.error());
        }
        // The accept still succeeds although the client has already gone. The departure shows only
        // in the read, which gives 0 rather than an error.
        auto s = co_await (*e)->accepter();
        if (!s) throw std::runtime_error(s.error());
        auto n = co_await (*s)->lire(tampon);
        r.push_back(n ? std::to_string(*n) : n.error());

        // The other way round: the server's side goes, the client reads the end of the stream.
        auto client = co_await plateforme::connecter_tube(ex, "kavoria_é");
        auto serveur = co_await (*e)->accepter();
        if (!client || !serveur) throw std::runtime_error("connexion impossible");
        co_await (*serveur)->ecrire("adieu");
        serveur->reset();
        // Both the connection and the listener are gone before the client reads anything, yet the
        // bytes already written must still reach it.
        e->reset();
        r.push_back(co_await lire_tout(**client, 64));
        // lire_tout stopped at the end of the stream after the 5 bytes of adieu. One more read
        // must give 0 again, not an error.
        auto fin = co_await (*client)->lire(tampon);
        r.push_back(fin ? std::to_string(*fin) : fin.error());
        co_return r;
    });
    EXPECT_EQ(resultat, (std::vector<std::string>{"0", "adieu", "0"}));
}

}  // namespace
