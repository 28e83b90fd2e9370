/*
 * Parses one request line into a variant in two passes over the same text. The first pass walks
 * the whole value to find the tag, since in an object it may come after the fields; the second
 * restarts from a saved reader position and fills the struct that the tag selected. A table
 * generated from the variant's alternatives links each tag to its reading function, and each
 * struct's JSON table drives both the object and the array form. Parse errors travel as exceptions
 * inside and become the error text at the public entry point.
 */
#include "liaison_page_connexion/action_interface.hpp"

#include <array>
#include <utility>
#include <vector>

namespace liaison_page_connexion {

namespace j = commun::json;

namespace {

// Gives "1 element", but "0 elements" and "2 elements".
std::string elements(std::size_t n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); }

// The variant's table with the labels of the request's messages.
template <class V>
j::Table<V> table_variante(std::vector<j::Champ<V>> champs) {
    // The array label is set after the table is built because it takes its count from the table:
    // Connexion gets "struct variant ActionInterface::Connexion with 2 elements".
    const std::string nom = "ActionInterface::" + std::string(V::nom);
    j::Table<V> table(nom, std::move(champs));
    table.etiquette_tableau("struct variant " + nom + " with " + elements(table.champs().size()));
    return table;
}

// Reads the variant from the value at `l` (already checked: well formed, tag known). Object form: the
// table reads the members, the tag being an unknown key to it. Array form: the tag, then the fields
// in order; the array may stop after the required ones and may not go past the last one.
template <class V>
ActionInterface lire_variante(j::Lecteur l, bool tableau) {
    // The reader is a by-value copy, so moving through the value here leaves the caller's reader
    // where it was.
    V v{};
    if (!tableau) {
        j::lire(l, v);
        return v;
    }
    const auto& table = V::table_json();
    const auto& champs = table.champs();
    l.entrer_tableau();
    l.element_suivant();
    l.lire_chaine();
    std::size_t i = 0;
    // The bound is tested before element_suivant(), so when every field has been read, the next
    // element is not consumed here and is left for the surplus count below. On exit, i is the
    // number of fields read.
    for (; i < champs.size() && l.element_suivant(); ++i) champs[i].acces().lire(l, v, champs[i].nom_attendu());
    if (i < champs.size()) {
        // With ["CONNEXION","a"], i is 1, below the 2 required, and reading fails. With
        // VERIFIER_OTP followed by two values, i is 2 and the third field, type_otp, takes its
        // default.
        if (i < V::elements_requis) l.echouer(j::message_longueur_invalide(i, table.etiquette_tableau()));
        for (std::size_t k = i; k < champs.size(); ++k) champs[k].acces().defaut(v);
    } else {
        std::size_t en_trop = 0;
        // Surplus values are skipped to count them, so the message can give the full length:
        // CONNEXION followed by four values reports length 4 against "2 elements in sequence".
        for (; l.element_suivant(); ++en_trop) l.sauter_valeur();
        if (en_trop > 0) l.echouer(j::message_longueur_invalide(i + en_trop, elements(i) + " in sequence"));
    }
    l.sortir_tableau();
    return v;
}

// A plain function pointer hides the concrete struct type, so one array can hold the reader of
// every alternative.
struct Variante {
    std::string_view tag;
    ActionInterface (*lire)(j::Lecteur, bool);
};

// Expands to one entry per alternative of ActionInterface, in its order. An alternative added
// there is recognised without a change here, provided it has the same static members as the
// others.
template <std::size_t... I>
constexpr std::array<Variante, sizeof...(I)> decrire_variantes(std::index_sequence<I...>) {
    return {Variante{std::variant_alternative_t<I, ActionInterface>::tag,
                     &lire_variante<std::variant_alternative_t<I, ActionInterface>>}...};
}

constexpr auto variantes = decrire_variantes(std::make_index_sequence<std::variant_size_v<ActionInterface>>{});

// Built on the first unknown tag and then reused, in the form "`CONNEXION`, `INSCRIPTION`, ...".
const std::string& liste_tags() {
    static const std::string liste = [] {
        std::string s;
        for (const auto& v : variantes) {
            if (!s.empty()) s += ", ";
            s.append("`").append(v.tag).append("`");
        }
        return s;
    }();
    return liste;
}

// The result refers to an element of the static table, so the caller may keep its address. The
// quote is checked first, which gives a value of another type its own error instead of an unknown
// tag. The function relies on echouer() not returning.
const Variante& lire_tag(j::Lecteur& l) {
    if (l.regarder() != '"') l.echouer_type("variant identifier");
    const std::string_view tag = l.lire_chaine();
    for (const auto& v : variantes) {
        if (v.tag == tag) return v;
    }
    l.echouer("unknown variant `" + std::string(tag) + "`, expected one of " + liste_tags());
}

}  // namespace

namespace requete {

// Built once, on first use. The order of the entries is the order of the array form, so swapping
// two of them changes which element fills which member, and elements_requis counts from the first
// entry.
const j::Table<Connexion>& Connexion::table_json() {
    static const auto table = table_variante<Connexion>({
        j::champ("email", &Connexion::email),
        j::champ("mot_de_passe", &Connexion::mot_de_passe),
    });
    return table;
}

const j::Table<Inscription>& Inscription::table_json() {
    static const auto table = table_variante<Inscription>({
        j::champ("email", &Inscription::email),
        j::champ("mot_de_passe", &Inscription::mot_de_passe),
        j::champ("nom_complet", &Inscription::nom_complet),
        j::champ("nom_utilisateur", &Inscription::nom_utilisateur),
    });
    return table;
}

const j::Table<VerificationSession>& VerificationSession::table_json() {
    // With no fields, the array form accepts the tag alone: any further element is counted as
    // surplus.
    static const auto table = table_variante<VerificationSession>({});
    return table;
}

const j::Table<Deconnexion>& Deconnexion::table_json() {
    static const auto table = table_variante<Deconnexion>({});
    return table;
}

const j::Table<DemarrerSessionVocale>& DemarrerSessionVocale::table_json() {
    // No leading element is required, so ["DEMARRER_SESSION_VOCALE"] is accepted and the field
    // gets the table's default.
    static const auto table = table_variante<DemarrerSessionVocale>({
        j::champ("autoriser_controle_pc", &DemarrerSessionVocale::autoriser_controle_pc),
    });
    return table;
}

const j::Table<EnvoyerAudioVocal>& EnvoyerAudioVocal::table_json() {
    static const auto table = table_variante<EnvoyerAudioVocal>({
        j::champ("audio_base64", &EnvoyerAudioVocal::audio_base64),
    });
    return table;
}

const j::Table<FinTourVocal>& FinTourVocal::table_json() {
    static const auto table = table_variante<FinTourVocal>({});
    return table;
}

const j::Table<ArreterSessionVocale>& ArreterSessionVocale::table_json() {
    static const auto table = table_variante<ArreterSessionVocale>({});
    return table;
}

const j::Table<RafraichirSession>& RafraichirSession::table_json() {
    static const auto table = table_variante<RafraichirSession>({});
    return table;
}

const j::Table<VerifierOtp>& VerifierOtp::table_json() {
    // The third argument of the last entry is the value used when the field is absent, which is
    // why only two elements are required.
    static const auto table = table_variante<VerifierOtp>({
        j::champ("email", &VerifierOtp::email),
        j::champ("token", &VerifierOtp::token),
        j::champ("type_otp", &VerifierOtp::type_otp, type_otp_par_defaut()),
    });
    return table;
}

const j::Table<DemanderReinitialisationMdp>& DemanderReinitialisationMdp::table_json() {
    static const auto table = table_variante<DemanderReinitialisationMdp>({
        j::champ("email", &DemanderReinitialisationMdp::email),
    });
    return table;
}

const j::Table<DefinirNouveauMdp>& DefinirNouveauMdp::table_json() {
    static const auto table = table_variante<DefinirNouveauMdp>({
        j::champ("access_token", &DefinirNouveauMdp::access_token),
        j::champ("nouveau_mot_de_passe", &DefinirNouveauMdp::nouveau_mot_de_passe),
    });
    return table;
}

}  // namespace requete

// Only the reader's own exception is turned into an error text; others, such as a failed
// allocation, pass through to the caller.
std::expected<ActionInterface, std::string> lire_action_interface(std::string_view ligne) {
    try {
        j::Lecteur l(ligne);
        const char c = l.regarder();
        if (c != '{' && c != '[') l.echouer_type("internally tagged enum ActionInterface");
        // Copied before anything is consumed, so the second pass can start again at the opening
        // bracket.
        const j::Lecteur debut = l;

        // First pass, as the value is taken whole: syntax, and the tag wherever it stands.
        const Variante* variante = nullptr;
        // Members other than the tag are only skipped at this stage. A repeated "type" is refused
        // even when both values agree, and an unknown tag is reported at once, before anything
        // after it is examined.
        if (c == '{') {
            l.entrer_objet();
            std::string_view cle;
            while (l.cle_suivante(cle)) {
                if (cle != "type") {
                    l.sauter_valeur();
                    continue;
                }
                if (variante != nullptr) l.echouer(j::message_champ_double("type"));
                variante = &lire_tag(l);
            }
            l.sortir_objet();
            if (variante == nullptr) l.echouer(j::message_champ_manquant("type"));
        } else {
            l.entrer_tableau();
            if (!l.element_suivant()) l.echouer(j::message_champ_manquant("type"));
            variante = &lire_tag(l);
            while (l.element_suivant()) l.sauter_valeur();
            l.sortir_tableau();
        }

        // The second pass uses the saved copy, while l already stands past the value. A fault in a
        // field is therefore reported before finir() deals with what follows the value.
        ActionInterface action = variante->lire(debut, c == '[');
        l.finir();
        return action;
    } catch (const j::ErreurJson& e) {
        return std::unexpected(e.texte());
    }
}

// The view refers to a static constant of the struct, so it stays valid after the action is
// destroyed.
std::string_view tag_action(const ActionInterface& action) {
    return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::tag; }, action);
}

std::string type_otp_par_defaut() { return "signup"; }

}  // namespace liaison_page_connexion
