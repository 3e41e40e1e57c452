/*
 * Builds the settings summary from the virtual getters, so it reports what the concrete
 * configuration returns.
 */
#include "config/configuration.h"

QString Configuration::configurationSummaryText() const {
    QString text;
    text += QStringLiteral("Using custom proxy settings: ") +
            (useCustomProxySettings() ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char('\n');
    text += QStringLiteral("Custom proxy host name: ") + proxyHostName() + QLatin1Char('\n');
    // The quint16 port is written as a decimal number.
    text += QStringLiteral("Custom proxy port: ") + QString::number(proxyPort()) + QLatin1Char('\n');
    text += QStringLiteral("Signature server URL: ") + serverUrl() + QLatin1Char('\n');
    return text;
}
