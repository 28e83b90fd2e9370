// Line framing of the pipe, through the real binary.

#include "moteur_lance.hpp"

namespace {

using bout_en_bout::MoteurTest;

constexpr std::string_view statut = R"({"type":"STATUS_REQUEST"})";

TEST_F(MoteurTest, FramingTable) {
    lancer();
    auto& c = client();

    // Two requests in one write: two replies in order.
    c.envoyer("{\"type\":\"STOP\",\"id\":1}\n{\"type\":\"STATUS_REQUEST\",\"id\":2}\n");
    EXPECT_EQ(c.lire_ligne().value_or(""), R"({"id":1,"status":"stopped","success":true,"type":"STOP_REPLY"})");
    EXPECT_NE(c.lire_ligne().value_or("").find(R"("id":2)"), std::string::npos);

    // One request over two writes, cut inside a two-byte character.
    const std::string requete = "{\"type\":\"STOP\",\"id\":\"Arr\xC3\xAAt\"}\n";
    const auto coupure = requete.find('\xC3') + 1;
    c.envoyer(requete.substr(0, coupure));
    c.envoyer(requete.substr(coupure));
    EXPECT_EQ(c.lire_ligne().value_or(""), "{\"id\":\"Arr\xC3\xAAt\",\"status\":\"stopped\",\"success\":true,\"type\":\"STOP_REPLY\"}");

    // CRLF: the CR is JSON white space after the value.
    c.envoyer("{\"type\":\"STOP\",\"id\":3}\r\n");
    EXPECT_EQ(c.lire_ligne().value_or(""), R"({"id":3,"status":"stopped","success":true,"type":"STOP_REPLY"})");

    // A blank line, a line of spaces and tabs, a line that is not JSON, two objects on one line and
    // a line that is not UTF-8 get no reply: the next reply is the one of the STOP after them.
    c.envoyer("\n \t \n{\n{\"type\":\"STOP\"}{\"type\":\"START\"}\n\xFF\xFE\n{\"type\":\"STOP\",\"id\":4}\n");
    EXPECT_EQ(c.lire_ligne().value_or(""), R"({"id":4,"status":"stopped","success":true,"type":"STOP_REPLY"})");
    ASSERT_TRUE(moteur->attendre_sortie("ERROR kavor_trading::ipc::server: ❌ [IPC] Erreur parsing JSON : {",
                                        std::chrono::seconds(5)));
    EXPECT_TRUE(journal_contient("❌ [IPC] Erreur parsing JSON : {\"type\":\"STOP\"}{\"type\":\"START\"}"));
    EXPECT_TRUE(journal_contient(" WARN kavor_trading::ipc::server: ⚠️ [IPC] Ligne ignorée : texte UTF-8 invalide"));

    // Unknown requests.
    struct Cas {
        std::string_view ligne, reponse;
    };
    for (const auto& cas : std::vector<Cas>{
             {R"({"type":"start"})", R"({"message":"Commande IPC inconnue : start","type":"ERROR"})"},
             {R"({"type":"STOP "})", R"({"message":"Commande IPC inconnue : STOP ","type":"ERROR"})"},
             {R"({"type":5,"id":[1]})", R"({"id":[1],"message":"Commande IPC inconnue : UNKNOWN","type":"ERROR"})"},
             {R"([{"type":"STOP"}])", R"({"message":"Commande IPC inconnue : UNKNOWN","type":"ERROR"})"},
             {"12", R"({"message":"Commande IPC inconnue : UNKNOWN","type":"ERROR"})"},
             {R"({"id":9})", R"({"id":9,"message":"Commande IPC inconnue : UNKNOWN","type":"ERROR"})"},
         }) {
        EXPECT_EQ(echange(cas.ligne), cas.reponse) << cas.ligne;
    }
}

TEST_F(MoteurTest, ALineThatNeverEndsIsDroppedAndTheClientGoesOn) {
    lancer();
    auto& c = client();
    const std::string morceau(64 * 1024, 'x');
    for (int i = 0; i < 17; ++i) c.envoyer(morceau);  // beyond 1 MiB without a line feed
    c.envoyer("fin de la ligne géante\n");
    EXPECT_NE(echange(statut).find("STATUS_REPLY"), std::string::npos);
    EXPECT_TRUE(journal_contient("⚠️ [IPC] Ligne ignorée : plus de 1048576 octets sans fin de ligne"));
}

TEST_F(MoteurTest, TwoClientsAtOnceEachGetTheirRepliesAndShareTheState) {
    lancer();
    EXPECT_EQ(requete(R"({"type":"START","id":"a"})", 0)["id"], "a");
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST","id":"b"})", 1)["status"], "running");
    EXPECT_EQ(requete(R"({"type":"STOP","id":"c"})", 1)["id"], "c");
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST","id":"d"})", 0)["status"], "stopped");
    // A client that goes away with an unfinished line leaves the others served.
    client(1).envoyer(R"({"type":"STOP")");
    client(1).fermer();
    ASSERT_TRUE(moteur->attendre_sortie("🔌 [IPC] Interface Electron déconnectée (EOF).", std::chrono::seconds(5)));
    EXPECT_EQ(requete(statut, 0)["type"], "STATUS_REPLY");
}

}  // namespace
