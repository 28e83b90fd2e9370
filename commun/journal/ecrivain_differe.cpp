/*
 * Moves text from the callers to one writer thread through the shared buffer `en_attente_`,
 * guarded by `attente_`. The writer swaps the whole buffer out, then calls `sortie_` with the lock
 * released, so hand-overs go on during a slow output. Two byte counters let `vider` know when its
 * text is through.
 */
#include "commun/journal/ecrivain_differe.hpp"

#include <utility>

namespace commun::journal {

EcrivainDiffere::EcrivainDiffere(Sortie sortie, std::chrono::milliseconds periode, int periodes_avant_sommeil)
    : sortie_(std::move(sortie)),
      periode_(periode),
      periodes_avant_sommeil_(periodes_avant_sommeil),
      fil_([this] { ecrire(); }) {}

EcrivainDiffere::~EcrivainDiffere() {
    {
        std::lock_guard verrou(attente_);
        fin_ = true;
    }
    reveil_.notify_one();
    fil_.join();
}

void EcrivainDiffere::ajouter(std::string_view texte) {
    bool reveiller;
    {
        std::lock_guard verrou(attente_);
        en_attente_.append(texte);
        remis_ += texte.size();
        // Taking the flag down here means that only the first hand-over after a sleep pays for a
        // notification.
        reveiller = std::exchange(endormi_, false);
    }
    if (reveiller) reveil_.notify_one();
}

void EcrivainDiffere::vider() {
    std::unique_lock verrou(attente_);
    const std::uint64_t cible = remis_;
    if (sortis_ >= cible) return;
    presse_ = true;
    reveil_.notify_one();
    ecrit_.wait(verrou, [&] { return sortis_ >= cible; });
}

void EcrivainDiffere::ecrire() {
    std::string lot;
    int periodes_vides = 0;
    std::unique_lock verrou(attente_);
    for (;;) {
        if (en_attente_.empty() && !fin_) {
            // With the defaults, 20 empty waits of 50 ms, about one second, lead to the sleep.
            if (periodes_vides >= periodes_avant_sommeil_) {
                endormi_ = true;
                reveil_.wait(verrou, [this] { return fin_ || !en_attente_.empty(); });
                endormi_ = false;
            } else {
                reveil_.wait_for(verrou, periode_, [this] { return fin_ || (presse_ && !en_attente_.empty()); });
            }
        }
        if (en_attente_.empty()) {
            // The end is honoured only once the buffer is empty, so text left at destruction is
            // written first.
            if (fin_) return;
            ++periodes_vides;
            continue;
        }
        periodes_vides = 0;
        presse_ = false;
        lot.clear();
        lot.swap(en_attente_);
        verrou.unlock();
        sortie_(lot);
        verrou.lock();
        // Counted after `sortie_` returns, so `vider` cannot take a batch still being written for
        // done.
        sortis_ += lot.size();
        ecrit_.notify_all();
    }
}

}  // namespace commun::journal
