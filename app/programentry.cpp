#include "app/programentry.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "app/services.h"
#include "config/configuration.h"
#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"
#include "protocol/versionprovider.h"
#include "tavlo/dialogmain.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("app/programentry");

namespace {

// Compared as bytes, case-sensitively, and only as the one argument.
bool asksForVersion(int argc, char** argv) {
    if (argc != 2)
        return false;
    for (const char* option : {"version", "-v", "-version", "--version"})
        if (std::strcmp(argv[1], option) == 0)
            return true;
    return false;
}

void reportFailure(const std::exception& failure) {
    std::fprintf(stderr, "Tavlo_Konfigurationsprogram: %s\n", failure.what());
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Uventet fejl"),
                    QStringLiteral("Programmet stoppede på grund af en uventet fejl."), QMessageBox::Ok);
    box.setDetailedText(QString::fromLatin1(failure.what()));
    box.exec();
}

} // namespace

void showVersionInformation(VersionProvider& versionProvider) {
    // The fixed pieces are Latin-1 and not translated.
    const QString text = QString::fromLatin1("Tavlo_Konfigurationsprogram er et hj\xE6lpeprogram til Tavlo sikker "
                                             "e-mail.\n\nVersionsnummer: ") +
                         versionProvider.version() + QString::fromLatin1(".\n\nUdgivet af Venmaro.");
    QMessageBox::information(nullptr, QString::fromLatin1("Versionsinformation"), text, QMessageBox::Ok,
                             QMessageBox::NoButton);
}

int runProgram(int argc, char** argv) {
    try {
        FileConfiguration configuration;
        Zarn::Quorvik::Logging::getLogManager()->configure(ConfigurationLogSettings(configuration), "Ulmerak");
        logger->info(__LINE__, " +++++++++++++++++ Welcome to Ulmerak +++++++++++++++++");

        // Before the command line is looked at, so that the version box too has the application object and
        // the translation.
        Services services(QStringLiteral("Tavlo_Konfigurationsprogram"));
        if (asksForVersion(argc, argv)) {
            showVersionInformation(*services.versionProvider());
            return 0;
        }

        int rc = 0;
        {
            // Without the dialogs of user interaction the runner has no way to ask the user anything.
            DialogMain dialogMain(services.userInteractionAvailable() ? services.protocolRunner() : nullptr,
                                  services.certificateHandler());
            dialogMain.setVisible(true);
            rc = QApplication::exec();
            logger->info(__LINE__, QStringLiteral("Leaving with rc=%1").arg(rc));
            logger->info(__LINE__, " +++++++++++++++++ Leaving Ulmerak +++++++++++++++++");
        }
        // The main window is gone; Services and then the settings follow as the scope ends.
        return rc;
    } catch (const Zarn::Quorvik::Logging::LoggingException&) {
        return -1;
    } catch (const std::exception& e) {
        reportFailure(e);
        return 1;
    }
}
