/*
 * Checks that permettre_descripteurs raises the process's soft limit on open descriptors on
 * demand, with limite reading the system's value back after each call.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "plateforme/systeme_hote.hpp"

namespace {

rlimit limite() {
    rlimit l{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &l), 0);
    return l;
}

// From a low soft limit: raised to what is asked, never lowered, refused beyond the hard limit.
TEST(LimiteDescripteurs, LaLimiteSoupleMonteJusquAuBesoinSansJamaisBaisser) {
    const rlimit avant = limite();
    // The soft limit cannot pass the hard one, so the rise to 300 needs this room.
    ASSERT_TRUE(avant.rlim_max == RLIM_INFINITY || avant.rlim_max >= 300);
    rlimit basse = avant;
    basse.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &basse), 0);

    EXPECT_TRUE(plateforme::permettre_descripteurs(100));
    EXPECT_EQ(limite().rlim_cur, 128u);
    EXPECT_TRUE(plateforme::permettre_descripteurs(300));
    EXPECT_EQ(limite().rlim_cur, 300u);
    // An infinite hard limit leaves nothing beyond it to ask for.
    if (avant.rlim_max != RLIM_INFINITY) {
        const auto trop = plateforme::permettre_descripteurs(static_cast<std::size_t>(avant.rlim_max) + 1);
        ASSERT_FALSE(trop);
        EXPECT_TRUE(trop.error().starts_with("limite de descripteurs trop basse : ")) << trop.error();
        EXPECT_EQ(limite().rlim_cur, 300u);
    }
    // The limit belongs to the whole process, so later tests would inherit 300.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &avant), 0);
}

}  // namespace
