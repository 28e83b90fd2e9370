#pragma once
// The console of a program whose lines come from its hot loops. A line is formatted on the caller's
// thread and handed to a writer thread of the sink's own, which writes what has piled up.
//
// The caller never waits for the console (a pipe that a reader empties slowly, a terminal that
// scrolls), and, while lines keep coming, never wakes the writer either: the writer looks for lines
// every `periode` by itself. Waking another thread is the dearest step of a status's path on a
// virtual machine (the waker's processor can stall for milliseconds), and a strategy loop logs
// before it writes its command. After `periodes_avant_sommeil` periods without a line, the writer
// sleeps until the next line wakes it, so that an idle program is not woken at all.
//
// Lines keep their order; the destructor writes what is left before it returns.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <spdlog/sinks/base_sink.h>

namespace commun::journal {

class ConsoleDifferee final : public spdlog::sinks::base_sink<std::mutex> {
public:
    using Sortie = std::function<void(std::string_view)>;

    // `sortie` writes one batch of whole lines, from the writer thread; standard output by default.
    explicit ConsoleDifferee(Sortie sortie = {}, std::chrono::milliseconds periode = std::chrono::milliseconds(50),
                             int periodes_avant_sommeil = 20);
    ~ConsoleDifferee() override;

    // Text already cut into lines, without formatting.
    void ecrire_brut(std::string_view texte);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}

private:
    void ecrire();

    const Sortie sortie_;
    const std::chrono::milliseconds periode_;
    const int periodes_avant_sommeil_;
    std::mutex attente_;
    std::condition_variable reveil_;
    std::string en_attente_;
    bool endormi_ = false;  // the writer waits for a notification, not for its period
    bool fin_ = false;
    std::thread fil_;  // last: started once the rest is built
};

}  // namespace commun::journal
