#include "commun/journal/console_differee.hpp"

#include <cstdio>
#include <utility>

namespace commun::journal {

ConsoleDifferee::ConsoleDifferee(Sortie sortie, std::chrono::milliseconds periode, int periodes_avant_sommeil)
    : sortie_(sortie ? std::move(sortie)
                     : Sortie([](std::string_view lot) {
                           std::fwrite(lot.data(), 1, lot.size(), stdout);
                           std::fflush(stdout);
                       })),
      periode_(periode),
      periodes_avant_sommeil_(periodes_avant_sommeil),
      fil_([this] { ecrire(); }) {}

ConsoleDifferee::~ConsoleDifferee() {
    {
        std::lock_guard verrou(attente_);
        fin_ = true;
    }
    reveil_.notify_one();
    fil_.join();
}

void ConsoleDifferee::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t ligne;
    formatter_->format(message, ligne);
    ecrire_brut(std::string_view(ligne.data(), ligne.size()));
}

void ConsoleDifferee::ecrire_brut(std::string_view texte) {
    bool reveiller;
    {
        std::lock_guard verrou(attente_);
        en_attente_.append(texte);
        reveiller = std::exchange(endormi_, false);
    }
    if (reveiller) reveil_.notify_one();
}

void ConsoleDifferee::ecrire() {
    std::string lot;
    int periodes_vides = 0;
    std::unique_lock verrou(attente_);
    for (;;) {
        if (en_attente_.empty() && !fin_) {
            if (periodes_vides >= periodes_avant_sommeil_) {
                endormi_ = true;
                reveil_.wait(verrou, [this] { return fin_ || !en_attente_.empty(); });
                endormi_ = false;
            } else {
                reveil_.wait_for(verrou, periode_, [this] { return fin_; });
            }
        }
        if (en_attente_.empty()) {
            if (fin_) return;
            ++periodes_vides;
            continue;
        }
        periodes_vides = 0;
        lot.clear();
        lot.swap(en_attente_);
        verrou.unlock();
        sortie_(lot);
        verrou.lock();
    }
}

}  // namespace commun::journal
