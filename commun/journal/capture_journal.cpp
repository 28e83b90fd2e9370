/*
 * Collects log lines in memory by adding a sink of its own to the distributor that the loggers
 * share. Each event is formatted on the logging thread, stored under `lignes_mutex`, then
 * announced to waiters. The reading methods take that same mutex, so they see whole lines.
 */
#include "commun/journal/capture_journal.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "commun/journal/format_ligne.hpp"
#include "commun/journal/registre_puits.hpp"

namespace commun::journal {

struct CaptureJournal::Puits final : spdlog::sinks::base_sink<std::mutex> {
    Puits() { set_formatter_(std::make_unique<FormatLigne>(false)); }

    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t tampon;
        formatter_->format(msg, tampon);
        std::string ligne(tampon.data(), tampon.size());
        // FormatLigne ends each line with one newline; only that last one goes, so a message
        // ending in a newline keeps its own.
        if (!ligne.empty() && ligne.back() == '\n') ligne.pop_back();
        {
            std::lock_guard verrou(lignes_mutex);
            lignes.push_back(std::move(ligne));
        }
        arrivee.notify_all();
    }
    void flush_() override {}

    mutable std::mutex lignes_mutex;
    mutable std::condition_variable arrivee;
    std::vector<std::string> lignes;

    // The caller must hold `lignes_mutex`. An empty `morceau` matches as soon as one line is
    // stored.
    bool contient_(std::string_view morceau) const {
        return std::any_of(lignes.begin(), lignes.end(),
                           [&](const std::string& l) { return l.find(morceau) != std::string::npos; });
    }
};

CaptureJournal::CaptureJournal() : puits_(std::make_shared<Puits>()) { aiguillage()->add_sink(puits_); }

CaptureJournal::~CaptureJournal() { aiguillage()->remove_sink(puits_); }

std::vector<std::string> CaptureJournal::lignes() const {
    std::lock_guard verrou(puits_->lignes_mutex);
    return puits_->lignes;
}

bool CaptureJournal::contient(std::string_view morceau) const {
    std::lock_guard verrou(puits_->lignes_mutex);
    return puits_->contient_(morceau);
}

bool CaptureJournal::attendre(std::string_view morceau, std::chrono::milliseconds delai_max) const {
    std::unique_lock verrou(puits_->lignes_mutex);
    // The condition is tested before the first wait, so a line captured earlier returns at once;
    // `vider` makes such lines count no more.
    return puits_->arrivee.wait_for(verrou, delai_max, [&] { return puits_->contient_(morceau); });
}

void CaptureJournal::vider() {
    std::lock_guard verrou(puits_->lignes_mutex);
    puits_->lignes.clear();
}

}  // namespace commun::journal
