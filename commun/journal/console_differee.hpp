#pragma once
// The console of a program whose lines come from its hot loops: a line is formatted on the caller's
// thread and handed to a deferred writer (ecrivain_differe.hpp), so that the caller never waits for the
// console. Lines keep their order; the destructor writes what is left before it returns.

#include <chrono>
#include <mutex>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "commun/journal/ecrivain_differe.hpp"

namespace commun::journal {

class ConsoleDifferee final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Sortie = EcrivainDiffere::Sortie;

    // `sortie` writes one batch of whole lines, from the writer thread; standard output by default.
    explicit ConsoleDifferee(Sortie sortie = {}, std::chrono::milliseconds periode = std::chrono::milliseconds(50),
                             int periodes_avant_sommeil = 20);

    // Text already cut into lines, without formatting.
    void ecrire_brut(std::string_view texte);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    EcrivainDiffere ecrivain_;
};

}  // namespace commun::journal
