// Known vectors for the primitives: SHA-256 (FIPS 180-2), AES-256-GCM (the original GCM paper's test
// cases 13 to 16), Base64 (RFC 4648), hexadecimal text, repeating-key XOR.

#include <gtest/gtest.h>

#include <string>

#include "commun/crypto/aes_gcm.hpp"
#include "commun/crypto/aleatoire.hpp"
#include "commun/crypto/base64.hpp"
#include "commun/crypto/hexa.hpp"
#include "commun/crypto/sha256.hpp"
#include "commun/crypto/xor_repete.hpp"

namespace cr = commun::crypto;

namespace {

// Test data goes through the decoder under test, so the strict decoding tests below also support
// the AES vectors. A badly typed vector makes `value()` throw.
cr::Octets hexa(std::string_view texte) { return cr::decoder_hexa(texte).value(); }

// Turns hexadecimal text into a fixed-size key or nonce: 24 digits give the 12 bytes of a nonce. A
// wrong length is reported as a failure; the copy stops at the shorter size, so it never overruns
// and missing bytes stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> tableau(std::string_view texte) {
    auto o = hexa(texte);
    std::array<std::uint8_t, N> a{};
    EXPECT_EQ(o.size(), N);
    std::copy_n(o.begin(), std::min(N, o.size()), a.begin());
    return a;
}

}  // namespace

TEST(Sha256, VecteursConnus) {
    struct Cas {
        std::string entree;
        std::string_view condensat;
    };
    // The lengths exercise the padding. 56 bytes leave no room in a 64-byte block for the end
    // marker and the 8-byte length, so a second block is needed. A million bytes fill exactly
    // 15625 blocks, so the padding takes a block of its own.
    const Cas cas[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cas) {
        // The input is cut to 60 characters in the message, or a failure would print a million
        // letters.
        EXPECT_EQ(cr::hexa_minuscules(cr::sha256(c.entree)), c.condensat) << c.entree.substr(0, 60);
    }
}

TEST(Hexa, EncodeEnMinusculesEtMajuscules) {
    // 0x00 and 0x0f check that leading zeros are kept; 0xa5 and 0xff show the letter case.
    const cr::Octets octets = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(cr::hexa_minuscules(octets), "000fa5ff10");
    EXPECT_EQ(cr::hexa_majuscules(octets), "000FA5FF10");
    EXPECT_EQ(cr::hexa_minuscules({}), "");
}

TEST(Hexa, DecodageStrict) {
    // Upper and lower case may be mixed in one text.
    EXPECT_EQ(hexa("000fA5Ff10"), (cr::Octets{0x00, 0x0f, 0xa5, 0xff, 0x10}));
    EXPECT_EQ(hexa(""), cr::Octets{});
    struct Cas {
        std::string_view texte;
        std::string_view erreur;
    };
    // The length is checked first, then the digits from the left, with positions counted from 0 in
    // bytes. The three-byte mark shows the order: with two digits the total is 5 and the length is
    // refused; with three it is 6 and byte 0xef is. The literals are split because a hexadecimal
    // escape would swallow the zeros that follow.
    const Cas refus[] = {
        {"abc", "texte hexadécimal de longueur impaire (3 caractères)"},
        {"zz", "caractère non hexadécimal à la position 0 (octet 0x7a)"},
        {"0g", "caractère non hexadécimal à la position 1 (octet 0x67)"},
        {" 00 ", "caractère non hexadécimal à la position 0 (octet 0x20)"},
        {"0000\n0", "caractère non hexadécimal à la position 4 (octet 0x0a)"},
        {"\xef\xbb\xbf" "00", "texte hexadécimal de longueur impaire (5 caractères)"},
        {"\xef\xbb\xbf" "000", "caractère non hexadécimal à la position 0 (octet 0xef)"},
    };
    for (const auto& c : refus) {
        auto r = cr::decoder_hexa(c.texte);
        ASSERT_FALSE(r) << c.texte;
        EXPECT_EQ(r.error(), c.erreur);
    }
}

TEST(Base64, VecteursRfc4648) {
    // Lengths 0 to 6 go through the three possible remainders of a division by 3: no padding, two
    // signs, one sign. One byte fills a character and a third of the next, hence `Zg==`.
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [clair, code] : cas) {
        EXPECT_EQ(cr::encoder_base64(cr::vue_octets(clair)), code);
        auto d = cr::decoder_base64(code);
        ASSERT_TRUE(d) << code << " : " << d.error();
        EXPECT_EQ(cr::vue_texte(*d), clair);
    }
}

TEST(Base64, TousLesOctetsAllerRetour) {
    // 769 bytes: 256 full groups of three, then a single byte that needs two padding signs.
    cr::Octets octets(256 * 3 + 1);
    // 7 is odd, so 256 consecutive indexes give each byte value once (37 gives 259, stored as 3).
    // As 256 is not a multiple of 3, the three rounds put each value at each place in a group.
    for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(cr::decoder_base64(cr::encoder_base64(octets)).value(), octets);
}

TEST(Base64, RefusLesFormesNonCanoniques) {
    // Exactly one text is accepted for given bytes. `Zh==` would decode to the same byte as `Zg==`
    // if the unused bits were ignored: `h` is 33, binary 100001, and its last four bits must be
    // zero.
    const std::string_view refus[] = {
        "Zg=",         // length
        "Zg",          // padding missing
        "Z===",        // three padding characters
        "Zh==",        // unused bits set
        "Zm9=",        // unused bits set
        "Zm=v",        // padding inside
        "Zg==Zg==",    // padding inside
        "Zm9v\n",      // line break
        "Zm9vYmFy\r\n",
        " Zm9vYmE",    // leading space
        "    Zm9v",    // leading spaces OpenSSL would trim
        "Zm9v    ",    // trailing spaces
        "Zm 9",        // space inside
        "Zm-v",        // URL-safe alphabet
        "Zm_v",
        "Zm9\xc3",     // non-ASCII
        "====",
    };
    for (auto texte : refus) {
        auto r = cr::decoder_base64(texte);
        EXPECT_FALSE(r) << "accepté : " << texte;
        // `error()` may be read only on a refusal; EXPECT rather than ASSERT lets the remaining
        // texts run.
        if (!r) {
            EXPECT_TRUE(r.error().starts_with("Base64 invalide : ")) << r.error();
        }
    }
}

// The caller's buffer is replaced, not appended to, and keeps its memory when it is large enough.
TEST(Base64, DecodageDansUnTamponReutilise) {
    cr::Octets tampon;
    tampon.reserve(64);
    const auto capacite = tampon.capacity();
    const auto* donnees = tampon.data();
    ASSERT_EQ(cr::decoder_base64_dans("Zm9vYmFy", tampon).value(), 6u);
    EXPECT_EQ(cr::vue_texte(tampon), "foobar");
    // A shorter result after a longer one: the five old bytes must go.
    ASSERT_EQ(cr::decoder_base64_dans("Zg==", tampon).value(), 1u);
    EXPECT_EQ(cr::vue_texte(tampon), "f");
    // Same capacity and same address: neither decode reallocated.
    EXPECT_EQ(tampon.capacity(), capacite);
    EXPECT_EQ(tampon.data(), donnees);
    EXPECT_FALSE(cr::decoder_base64_dans("Zm9", tampon));
    // A refusal empties the buffer, so the previous message cannot be taken for the new one.
    EXPECT_TRUE(tampon.empty());
}

TEST(AesGcm, VecteursDeLaSpecificationGcm) {
    struct Cas {
        std::string_view cle, nonce, clair, associees, chiffre, etiquette;
    };
    const std::string_view k0 = "0000000000000000000000000000000000000000000000000000000000000000";
    const std::string_view k1 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const std::string_view n1 = "cafebabefacedbaddecaf888";
    const std::string_view p =
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5"
        "aa0de657ba637b391aafd255";
    const std::string_view c =
        "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e"
        "6393ba7a0abcc9f662898015ad";
    // The last case cuts the text to 120 digits, 60 bytes, so the final 16-byte block is partial.
    // GCM encrypts in counter mode, so its ciphertext is simply the start of `c`; the tag changes
    // with the length and the associated data.
    const Cas cas[] = {
        {k0, "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {k0, "000000000000000000000000", "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {k1, n1, p, "", c, "b094dac5d93471bdec1a502270e3cc6c"},
        {k1, n1, p.substr(0, 120), "feedfacedeadbeeffeedfacedeadbeefabaddad2", c.substr(0, 120),
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& v : cas) {
        const auto cle = tableau<32>(v.cle);
        const auto nonce = tableau<12>(v.nonce);
        const auto clair = hexa(v.clair);
        const auto associees = hexa(v.associees);
        auto chiffre = cr::chiffrer_aes256_gcm(cle, nonce, clair, associees);
        ASSERT_TRUE(chiffre) << chiffre.error();
        EXPECT_EQ(cr::hexa_minuscules(chiffre->chiffre), v.chiffre);
        EXPECT_EQ(cr::hexa_minuscules(chiffre->etiquette), v.etiquette);
        // Decrypts with the tag just computed, which was compared with the published one above.
        auto retour = cr::dechiffrer_aes256_gcm(cle, nonce, chiffre->chiffre, chiffre->etiquette, associees);
        ASSERT_TRUE(retour) << retour.error();
        EXPECT_EQ(*retour, clair);
    }
}

// Each call alters a single input (key, nonce, ciphertext, tag, associated data) and keeps the
// others valid, so a refusal can come only from that one.
TEST(AesGcm, ToutChangementEstDetecte) {
    const auto cle = tableau<32>("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const auto nonce = tableau<12>("cafebabefacedbaddecaf888");
    const auto associees = cr::vue_octets("en-tête");
    const auto chiffre = cr::chiffrer_aes256_gcm(cle, nonce, cr::vue_octets("{\"nom\":\"Teodric\"}"), associees).value();

    // Accepts only the authentication error: a failure for another reason would not show that the
    // change was detected.
    auto refuse = [&](const cr::CleAes256& k, const cr::NonceGcm& n, const cr::Octets& ch, const cr::EtiquetteGcm& e,
                      cr::VueOctets a) {
        auto r = cr::dechiffrer_aes256_gcm(k, n, ch, e, a);
        return !r && r.error().find("étiquette d'authentification invalide") != std::string::npos;
    };
    auto cle2 = cle;
    cle2[31] ^= 1;
    auto nonce2 = nonce;
    nonce2[0] ^= 1;
    // A copy, so the original ciphertext still serves the other calls.
    auto ch2 = chiffre.chiffre;
    ch2[3] ^= 0x80;
    auto et2 = chiffre.etiquette;
    et2[15] ^= 1;
    EXPECT_TRUE(refuse(cle2, nonce, chiffre.chiffre, chiffre.etiquette, associees));
    EXPECT_TRUE(refuse(cle, nonce2, chiffre.chiffre, chiffre.etiquette, associees));
    EXPECT_TRUE(refuse(cle, nonce, ch2, chiffre.etiquette, associees));
    EXPECT_TRUE(refuse(cle, nonce, chiffre.chiffre, et2, associees));
    EXPECT_TRUE(refuse(cle, nonce, chiffre.chiffre, chiffre.etiquette, cr::vue_octets("autre en-tête")));
}

TEST(Aleatoire, RemplitEtNeSeRepetePas) {
    auto a = cr::octets_aleatoires(32).value();
    auto b = cr::octets_aleatoires(32).value();
    EXPECT_EQ(a.size(), 32u);
    // Two honest draws of 32 bytes match with probability 2^-256, so this cannot fail by chance in
    // practice.
    EXPECT_NE(a, b);
    // Asking for zero bytes is a success with an empty result, not an error.
    EXPECT_EQ(cr::octets_aleatoires(0).value().size(), 0u);
}

TEST(XorRepete, CleDeVingtQuatreOctets) {
    const std::string cle = "ABCDEFGHIJKLMNOPQRSTUVWX";
    // 50 bytes make two full passes of the 24-byte key plus two bytes of a third.
    std::string donnees(50, '\0');
    // The data repeats every 26 bytes and the key every 24, so the two cycles do not line up.
    for (std::size_t i = 0; i < donnees.size(); ++i) donnees[i] = static_cast<char>('a' + i % 26);
    const auto sortie = cr::xor_repete(cr::vue_octets(donnees), cr::vue_octets(cle));
    ASSERT_EQ(sortie.size(), donnees.size());
    for (std::size_t i = 0; i < donnees.size(); ++i) {
        // `^` promotes both characters to int; the cast brings the result back to a byte.
        ASSERT_EQ(sortie[i], static_cast<std::uint8_t>(donnees[i] ^ cle[i % 24])) << i;
    }
    // The 25th byte takes the key's first byte again, the 26th its second.
    EXPECT_EQ(sortie[24], static_cast<std::uint8_t>(donnees[24] ^ 'A'));
    EXPECT_EQ(sortie[25], static_cast<std::uint8_t>(donnees[25] ^ 'B'));
    // XOR undoes itself, so the same call with the same key restores the text.
    EXPECT_EQ(cr::vue_texte(cr::xor_repete(sortie, cr::vue_octets(cle))), donnees);
}
