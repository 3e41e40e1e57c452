/*
 * Holds five security advices as parallel tables with one entry per advice in each: the text, its
 * screen-reader form, a link label, its screen-reader form and a page path on linkHost. The only
 * behaviour is the OK button, which accepts the dialog.
 */
#include "tavlo/dialoggoodadvice.h"

#include "logging/SimpleLogManager.h"
#include "protocol/serviceaddresses.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/dialoggoodadvice");

// Entry i of every table belongs to advice i. A new advice needs a line at the same position in
// all five tables and a larger adviceCount.
const char* const DialogGoodAdvice::advices[adviceCount] = {
    "Kom godt i gang med sikker e-mail med Tavlo.",
    "Husk at opdatere din computer.",
    "Lav en kompleks personlig adgangskode.",
    "Pas på dit Tavlo. Hold din personlige adgangskode hemmelig og dit nøglekort utilgængeligt for andre.",
    "Misbrug af Tavlo. Spær omgående dit Tavlo ved mistanke om misbrug.",
};

// Word for word the same as advices at present; either table can be changed without the other.
const char* const DialogGoodAdvice::advicesForScreenReaders[adviceCount] = {
    "Kom godt i gang med sikker e-mail med Tavlo.",
    "Husk at opdatere din computer.",
    "Lav en kompleks personlig adgangskode.",
    "Pas på dit Tavlo. Hold din personlige adgangskode hemmelig og dit nøglekort utilgængeligt for andre.",
    "Misbrug af Tavlo. Spær omgående dit Tavlo ved mistanke om misbrug.",
};

const char* const DialogGoodAdvice::linkTexts[adviceCount] = {
    "Læs mere om sikker e-mail med Tavlo",     "Læs mere om, hvordan du holder din computer opdateret",
    "Læs mere om kravene til din adgangskode", "Læs mere om sikkerheden omkring din adgangskode",
    "Læs mere om spærring af Tavlo",
};

const char* const DialogGoodAdvice::linkTextsForScreenReaders[adviceCount] = {
    "Læs mere om sikker e-mail med Tavlo",     "Læs mere om, hvordan du holder din computer opdateret",
    "Læs mere om kravene til din adgangskode", "Læs mere om sikkerheden omkring din adgangskode",
    "Læs mere om spærring af Tavlo",
};

// Each path starts with a slash, so it names a page from the root of linkHost.
const char* const DialogGoodAdvice::linkPaths[adviceCount] = {
    "/sider/sikkerhedsraad/sikker_e-mail/kom_godt_i_gang_med_sikker_e-mail/",
    "/sider/sikkerhedsraad/sikker_e-mail/husk_at_opdatere_din_computer/",
    "/sider/sikkerhedsraad/sikker_e-mail/lav_en_kompleks_adgangskode/",
    "/sider/sikkerhedsraad/sikker_e-mail/pas_paa_dit_tavlo/",
    "/sider/sikkerhedsraad/sikker_e-mail/misbrug_af_tavlo/",
};

// The advice pages are part of the product's public site.
const char* const DialogGoodAdvice::linkHost = serviceaddresses::productSite;

// accept ends exec with QDialog::Accepted.
void DialogGoodAdvice::on_btnOK_clicked() {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("DialogGoodAdvice::on_btnOK_clicked")));
    accept();
}
