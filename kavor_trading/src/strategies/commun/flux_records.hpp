#pragma once
// The records of a strategy that reads and parses its status where its watcher's notices come (the
// grid's charts, one run per chart folder). The watcher reports the status file's name only; each of
// its notices goes to a strand of the run's own, where the file is read, its text noted and parsed,
// and the record sent into an unbounded channel the run reads. The notices of every chart are read on
// the runtime, the files are not: a chart whose folder is busy (its EA's rename or delete can hold the
// folder while the disk answers) holds no other chart. The channel closes when the folder goes away.
// The strategy gives its reader only (`LecteurRecord`).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "commun/execution/canal.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "strategies/commun/garde_status.hpp"

namespace strategies::commun {

// The records a run reads, handed in parsed. The channel closes when the folder goes away.
template <class Status>
struct FluxRecords {
    ::commun::execution::Recepteur<Status> records;
    std::unique_ptr<plateforme::SurveillanceDossier> surveillance;  // none: records handed in
};

using NoticeDossier = std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance>;

// A strategy's reading of its status file: the file's bytes as text, then the text's record. No record
// drops it; a WARN of its own is written once per content when `suivi` is given (`accepter_status`).
template <class Record>
struct LecteurRecord {
    std::function<std::string(std::string_view octets)> texte;
    std::function<std::optional<Record>(const std::string& texte, SuiviFichier* suivi)> analyser;
};

// The text of `chemin_status` when `notice` tells it was written (created or modified, its path among
// those named); none for anything else: other files, deletions, watcher errors, a file that cannot be
// read.
std::optional<std::string> texte_notifie(const std::filesystem::path& chemin_status, const NoticeDossier& notice,
                                         const std::function<std::string(std::string_view)>& texte);

// One notice: the record it brings, if any, sent; `suivi` (used by one thread at a time) notes each
// text read.
template <class Record>
void relayer_record(const std::filesystem::path& chemin_status, const ::commun::execution::Emetteur<Record>& emetteur,
                    const NoticeDossier& notice, const LecteurRecord<Record>& lecteur, SuiviFichier* suivi) {
    auto texte = texte_notifie(chemin_status, notice, lecteur.texte);
    if (!texte) return;
    if (suivi) suivi->noter(*texte);
    auto record = lecteur.analyser(*texte, suivi);
    if (record) emetteur.essayer_envoyer(std::move(*record));
}

// The watcher of `dossier`, reporting `nom` only: each notice runs `relayer` on a strand of its own, on
// `executeur`'s threads; the folder gone, `fermer` runs there and `relayer` never again. Error: the
// watcher's own text.
std::expected<std::unique_ptr<plateforme::SurveillanceDossier>, std::string> surveiller_sur_un_brin(
    const std::filesystem::path& dossier, const std::filesystem::path& nom, boost::asio::any_io_executor executeur,
    std::function<void(const NoticeDossier&)> relayer, std::function<void()> fermer);

// The records of `dossier / fichier_status`, read by `lecteur`. Error: the watcher's own text.
template <class Record>
std::expected<FluxRecords<Record>, std::string> ouvrir_flux_records(const std::filesystem::path& dossier,
                                                                   const std::filesystem::path& fichier_status,
                                                                   boost::asio::any_io_executor executeur,
                                                                   LecteurRecord<Record> lecteur) {
    auto [emetteur, recepteur] = ::commun::execution::creer_canal<Record>(executeur, ::commun::execution::capacite_illimitee);
    // One run's relay, only ever used on its strand.
    struct Relais {
        std::filesystem::path chemin_status;
        std::optional<::commun::execution::Emetteur<Record>> emetteur;
        LecteurRecord<Record> lecteur;
        SuiviFichier suivi;
    };
    auto relais = std::make_shared<Relais>(Relais{dossier / fichier_status, std::move(emetteur), std::move(lecteur), {}});
    auto surveillance = surveiller_sur_un_brin(
        dossier, fichier_status, std::move(executeur),
        [relais](const NoticeDossier& notice) {
            relayer_record(relais->chemin_status, *relais->emetteur, notice, relais->lecteur, &relais->suivi);
        },
        // Even if the command writer has made the folder again since: that is another folder, unwatched.
        [relais] { relais->emetteur.reset(); });
    if (!surveillance) return std::unexpected(std::move(surveillance.error()));
    return FluxRecords<Record>{std::move(recepteur), std::move(*surveillance)};
}

}  // namespace strategies::commun
