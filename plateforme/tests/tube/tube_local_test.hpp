#pragma once
// What the local pipe tests share: a fixture that points XDG_RUNTIME_DIR at a fresh folder (where the
// POSIX pipes live) and restores it after, and a read of a given length.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "banc_essai/support/executer_coroutine.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/tube_local.hpp"

namespace test_tube {

namespace fs = std::filesystem;
using boost::asio::any_io_executor;
using boost::asio::awaitable;
using plateforme::ConnexionTube;
using plateforme::EcouteurTube;

class TubeLocal : public testing::Test {
protected:
    void SetUp() override {
#ifdef SIGPIPE
        // A write to a gone peer must come back as an error; with the default action the test would die.
        std::signal(SIGPIPE, SIG_DFL);
#endif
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
inline awaitable<std::string> lire_tout(ConnexionTube& c, std::size_t attendu) {
    std::string recu;
    std::array<char, 64> tampon;
    while (recu.size() < attendu) {
        auto n = co_await c.lire(tampon);
        if (!n || *n == 0) break;
        recu.append(tampon.data(), *n);
    }
    co_return recu;
}

}  // namespace test_tube
