// What only the POSIX pipe has: its socket file, the file's and the folder's modes, stale files.

#include "plateforme/tests/tube/tube_local_test.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using namespace test_tube;

TEST_F(TubeLocal, LeNomEstPrisTantQueLePremierServeurVit) {
    auto resultat = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> r;
        auto premier = EcouteurTube::creer(ex, R"(\\.\pipe\kavoria_test)");
        // Failures inside the coroutine are thrown, because the ASSERT macros use a plain return,
        // which a coroutine does not allow.
        if (!premier) throw std::runtime_error(premier.error());
        r.push_back((*premier)->nom());
        r.push_back((*premier)->chemin() == dossier_ / "kavoria_test" ? "chemin attendu" : (*premier)->chemin().string());
        // The short form must collide with the long one used above, and the refusal quotes the
        // full form although only the short one was given.
        auto second = EcouteurTube::creer(ex, "kavoria_test");
        r.push_back(second ? "second créé" : second.error());
        // Destroying the listener removes its socket file, and that is what lets the third one
        // take the name.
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
        // Zeroing the structure leaves no stray bytes after the path.
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, chemin.c_str());
        // bind creates the socket file, and closing the descriptor does not remove it. As listen
        // is not called, a connection attempt is refused, which marks the file as stale.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::is_socket(chemin));
    auto message = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        auto e = EcouteurTube::creer(ex, R"(\\.\pipe\kavoria_core)");
        if (!e) co_return e.error();
        // One coroutine can connect and then accept in turn, because the system completes a Unix
        // connection as soon as it is queued on the listening socket.
        auto client = co_await plateforme::connecter_tube(ex, "kavoria_core");
        auto serveur = co_await (*e)->accepter();
        if (!client || !serveur) co_return "connexion impossible";
        co_await (*client)->ecrire("ping");
        co_return co_await lire_tout(**serveur, 4);
    });
    EXPECT_EQ(message, "ping");
}

TEST_F(TubeLocal, UnFichierOrdinaireAuMemeCheminNEstPasTouche) {
    // The stream is a temporary, destroyed at the end of the statement, so the data is written and
    // the file closed before the listener looks at it.
    std::ofstream(dossier_ / "kavoria_ia") << "données";
    auto erreur = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::string> {
        auto e = EcouteurTube::creer(ex, "kavoria_ia");
        co_return e ? "créé" : e.error();
    });
    EXPECT_NE(erreur.find("occupé par autre chose qu'un tube"), std::string::npos) << erreur;
    // Only a socket file may be replaced, so the user's file must still be there after the
    // refusal.
    EXPECT_TRUE(fs::is_regular_file(dossier_ / "kavoria_ia"));
}

TEST_F(TubeLocal, DroitsDuFichierEtDuDossierDeRepli) {
    struct stat info {};
    banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<void> {
        auto e = EcouteurTube::creer(ex, "kavoria_droits");
        if (!e) throw std::runtime_error(e.error());
        // The mode is read while the listener lives, since its socket file goes away with it.
        // EXPECT is usable here because it does not return from the coroutine.
        EXPECT_EQ(::stat((*e)->chemin().c_str(), &info), 0);
        // The mask drops the file type bits and keeps the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        co_return;
    });
    // Without XDG_RUNTIME_DIR (set but empty counts as unset) the folder is the user's own under /tmp.
    plateforme::definir_variable_environnement("XDG_RUNTIME_DIR", "");
    // The fallback folder is shared by everything the user runs, so the process number keeps the
    // name apart from other runs. The emptied variable stays in force until TearDown puts the old
    // value back.
    const std::string nom = "kavoria_repli_" + std::to_string(::getpid());
    auto chemin = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<fs::path> {
        auto e = EcouteurTube::creer(ex, nom);
        if (!e) throw std::runtime_error(e.error());
        // The path is copied out before the listener is destroyed at the end of the coroutine.
        co_return (*e)->chemin();
    });
    const fs::path dossier = "/tmp/kavor-" + std::to_string(::getuid());
    EXPECT_EQ(chemin, dossier / nom);
    ASSERT_EQ(::stat(dossier.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The folder remains, but the socket file has gone with its listener.
    EXPECT_FALSE(fs::exists(chemin));
}

}  // namespace
