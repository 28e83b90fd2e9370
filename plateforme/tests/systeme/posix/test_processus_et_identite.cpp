// Paths of the process and the machine identity facility (bounded reads).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/posix/identite_machine_posix.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CheminsProcessus, ExecutableEtDossierCourant) {
    auto exe = plateforme::chemin_executable();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "tests_plateforme_systeme");
    EXPECT_TRUE(fs::is_regular_file(*exe));

    banc_essai::DossierTemporaire tmp;
    const auto avant = fs::current_path();
    // The current folder is shared by the whole process. It is put back before the assertions,
    // since a failed ASSERT returns at once and would leave the process in a folder the fixture
    // then removes.
    fs::current_path(tmp.home());
    auto courant = plateforme::dossier_courant();
    fs::current_path(avant);
    ASSERT_TRUE(courant) << courant.error();
    // Both sides are made canonical because the temporary path may go through symbolic links,
    // which the system resolves when it reports the current folder.
    EXPECT_EQ(fs::canonical(*courant), fs::canonical(tmp.home()));
}

TEST(IdentiteMachine, LitLeTexteTelQuel) {
    banc_essai::DossierTemporaire tmp;
    const auto guid = tmp.racine() / "machine-id";
    const auto uuid = tmp.racine() / "product_uuid";
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
    // closed before it is read.
    std::ofstream(guid) << "4c4c4544004e3510\n";
    std::ofstream(uuid) << " 03000200-0400-0500-0006-000700080009 ";
    plateforme::IdentiteMachinePosix identite(guid, uuid);
    // The final newline, and the blanks around the UUID below, come back untrimmed.
    EXPECT_EQ(identite.guid_machine(), "4c4c4544004e3510\n");
    EXPECT_EQ(identite.uuid_produit(), " 03000200-0400-0500-0006-000700080009 ");
}

TEST(IdentiteMachine, SourcesManquantesOuInutilisables) {
    banc_essai::DossierTemporaire tmp;
    const auto gros = tmp.racine() / "gros";
    const auto limite = tmp.racine() / "limite";
    // One byte past the accepted 4096: an oversized source gives nullopt rather than its first
    // 4096 bytes.
    std::ofstream(gros) << std::string(4097, 'a');
    std::ofstream(limite) << std::string(4096, 'a');
    const auto vide = tmp.racine() / "vide";
    std::ofstream{vide};
    // The first path does not exist and the second is a folder, which can be opened but not read
    // as a file; both give nullopt.
    EXPECT_EQ(plateforme::IdentiteMachinePosix(tmp.racine() / "absent", tmp.racine()).guid_machine(), std::nullopt);
    EXPECT_EQ(plateforme::IdentiteMachinePosix(tmp.racine() / "absent", tmp.racine()).uuid_produit(), std::nullopt);
    EXPECT_EQ(plateforme::IdentiteMachinePosix(gros, limite).guid_machine(), std::nullopt);
    EXPECT_EQ(plateforme::IdentiteMachinePosix(gros, limite).uuid_produit(), std::string(4096, 'a'));
    // An empty source was still read, so it gives an empty string, distinct from the nullopt of a
    // missing one.
    EXPECT_EQ(plateforme::IdentiteMachinePosix(vide, vide).guid_machine(), "");
}

TEST(IdentiteMachine, UneSourceQuiNeRepondPasEstAbandonneeAuDelai) {
    // Opening a FIFO that has no writer blocks until one comes: the query must give up at its time-out.
    banc_essai::DossierTemporaire tmp;
    const auto fifo = tmp.racine() / "bloquant";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    plateforme::IdentiteMachinePosix identite(fifo, fifo, 50ms);
    EXPECT_EQ(identite.guid_machine(), std::nullopt);
    // Release the abandoned reader so it ends before the fixture removes the folder.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    // Opening for writing waits until a reader has the FIFO open; closing then gives that reader
    // its end of file.
    ASSERT_GE(fd, 0);
    ::close(fd);
}
