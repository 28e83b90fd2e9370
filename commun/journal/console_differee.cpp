/*
 * Formats each event on the logging thread and queues the bytes in `ecrivain_`, whose thread
 * passes them to the output in batches.
 */
#include "commun/journal/console_differee.hpp"

#include <cstdio>
#include <utility>

namespace commun::journal {

ConsoleDifferee::ConsoleDifferee(Sortie sortie, std::chrono::milliseconds periode, int periodes_avant_sommeil)
    : ecrivain_(sortie ? std::move(sortie)
                       : Sortie([](std::string_view lot) {
                             std::fwrite(lot.data(), 1, lot.size(), stdout);
                             std::fflush(stdout);
                         }),
                periode, periodes_avant_sommeil) {}

void ConsoleDifferee::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t ligne;
    formatter_->format(message, ligne);
    ecrire_brut(std::string_view(ligne.data(), ligne.size()));
}

// Does not take the sink's mutex: the writer's own lock orders this text among the formatted
// lines.
void ConsoleDifferee::ecrire_brut(std::string_view texte) { ecrivain_.ajouter(texte); }

}  // namespace commun::journal
