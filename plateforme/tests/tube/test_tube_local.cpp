#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "banc_essai/support/executer_coroutine.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/tube_local.hpp"

namespace {

namespace fs = std::filesystem;
using boost::asio::any_io_executor;
using boost::asio::awaitable;
using plateforme::ConnexionTube;
using plateforme::EcouteurTube;

// XDG_RUNTIME_DIR pointed at a fresh folder for the test, restored after.
class TubeLocal : public testing::Test {
protected:
    void SetUp() override {
        // A write to a gone peer must come back as an error; with the default action the test would die.
        std::signal(SIGPIPE, SIG_DFL);
        ancien_ = plateforme::variable_environnement("XDG_RUNTIME_DIR");
        dossier_ = fs::temp_directory_path() / ("kavor-tube-test-" + std::to_string(::getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dossier_);
        fs::create_directories(dossier_);
        plateforme::definir_variable_environnement("XDG_RUNTIME_DIR", dossier_.string());
    }
    void TearDown() override {
        if (ancien_) plateforme::definir_variable_environnement("XDG_RUNTIME_DIR", *ancien_);
        else plateforme::retirer_variable_environnement("XDG_RUNTIME_DIR");
        fs::remove_all(dossier_);
    }

    std::optional<std::string> ancien_;
    fs::path dossier_;
};

// Reads until `attendu` bytes have come or the stream ends.
awaitable<std::string> lire_tout(ConnexionTube& c, std::size_t attendu) {
    std::string recu;
    std::array<char, 64> tampon;
    while (recu.size() < attendu) {
        auto n = co_await c.lire(tampon);
        if (!n || *n == 0) break;
        recu.append(tampon.data(), *n);
    }
    co_return recu;
}

TEST_F(TubeLocal, LeNomEstPrisTantQueLePremierServeurVit) {
    auto resultat = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> r;
        auto premier = EcouteurTube::creer(ex, R"(\\.\pipe\kavoria_test)");
        if (!premier) throw std::runtime_error(premier.error());
        r.push_back((*premier)->nom());
        r.push_back((*premier)->chemin() == dossier_ / "kavoria_test" ? "chemin attendu" : (*premier)->chemin().string());
        auto second = EcouteurTube::creer(ex, "kavoria_test");
        r.push_back(second ? "second créé" : second.error());
        premier->reset();
        r.push_back(fs::exists(dossier_ / "kavoria_test") ? "fichier resté" : "fichier retiré");
        auto troisieme = EcouteurTube::creer(ex, "kavoria_test");
        r.push_back(troisieme ? "recréé" : troisieme.error());
        co_return r;
    });
    EXPECT_EQ(resultat, (std::vector<std::string>{R"(\\.\pipe\kavoria_test)", "chemin attendu",
                                                  R"(Accès refusé : le tube \\.\pipe\kavoria_test est déjà servi par un autre processus)",
                                                  "fichier retiré", "recréé"}));
}

TEST_F(TubeLocal, UnFichierDeSocketSansServeurEstRemplace) {
    const auto chemin = dossier_ / "kavoria_core";
    {
        // A server that died without cleaning up: the socket file stays, nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, chemin.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::is_socket(chemin));
    auto message = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        auto e = EcouteurTube::creer(ex, R"(\\.\pipe\kavoria_core)");
        if (!e) co_return e.error();
        auto client = co_await plateforme::connecter_tube(ex, "kavoria_core");
        auto serveur = co_await (*e)->accepter();
        if (!client || !serveur) co_return "connexion impossible";
        co_await (*client)->ecrire("ping");
        co_return co_await lire_tout(**serveur, 4);
    });
    EXPECT_EQ(message, "ping");
}

TEST_F(TubeLocal, UnFichierOrdinaireAuMemeCheminNEstPasTouche) {
    std::ofstream(dossier_ / "kavoria_ia") << "données";
    auto erreur = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        auto e = EcouteurTube::creer(ex, "kavoria_ia");
        co_return e ? "créé" : e.error();
    });
    EXPECT_NE(erreur.find("occupé par autre chose qu'un tube"), std::string::npos) << erreur;
    EXPECT_TRUE(fs::is_regular_file(dossier_ / "kavoria_ia"));
}

TEST_F(TubeLocal, NomsRefuses) {
    for (const std::string& nom : std::vector<std::string>{"", R"(\\.\pipe\)", "a/b", "..", ".", R"(a\b)", std::string("a\0b", 3)}) {
        auto e = plateforme::chemin_tube(nom);
        ASSERT_FALSE(e.has_value()) << nom;
        EXPECT_TRUE(e.error().starts_with("nom de tube invalide")) << e.error();
    }
}

TEST_F(TubeLocal, DroitsDuFichierEtDuDossierDeRepli) {
    struct stat info {};
    banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<void> {
        auto e = EcouteurTube::creer(ex, "kavoria_droits");
        if (!e) throw std::runtime_error(e.error());
        EXPECT_EQ(::stat((*e)->chemin().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        co_return;
    });
    // Without XDG_RUNTIME_DIR (set but empty counts as unset) the folder is the user's own under /tmp.
    plateforme::definir_variable_environnement("XDG_RUNTIME_DIR", "");
    const std::string nom = "kavoria_repli_" + std::to_string(::getpid());
    auto chemin = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<fs::path> {
        auto e = EcouteurTube::creer(ex, nom);
        if (!e) throw std::runtime_error(e.error());
        co_return (*e)->chemin();
    });
    const fs::path dossier = "/tmp/kavor-" + std::to_string(::getuid());
    EXPECT_EQ(chemin, dossier / nom);
    ASSERT_EQ(::stat(dossier.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(chemin));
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
        const std::string la = co_await lire_tout(**sa, 5);
        const std::string lb = co_await lire_tout(**sb, 5);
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
    EXPECT_TRUE(erreur.starts_with("impossible de joindre le tube kavoria_absent")) << erreur;
}

}  // namespace
