#include "protocol/proxyhandler.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/proxyhandler");

namespace {
QString typeName(QNetworkProxy::ProxyType type) {
    switch (type) {
    case QNetworkProxy::Socks5Proxy:
        return QStringLiteral("SOCKS5");
    case QNetworkProxy::HttpProxy:
        return QStringLiteral("HTTP");
    case QNetworkProxy::HttpCachingProxy:
        return QStringLiteral("HTTP caching");
    case QNetworkProxy::FtpCachingProxy:
        return QStringLiteral("FTP caching");
    default:
        return QString::number(static_cast<int>(type));
    }
}
} // namespace

void ProxyHandler::setupProxy(QUrl url, QNetworkAccessManager* manager) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("ProxyHandler::setupProxy")));
    manager->setProxy(proxyFor(url));
}

QNetworkProxy ProxyHandler::proxyFor(const QUrl& url) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("ProxyHandler::proxyFor")));
    logger->info(__LINE__, QStringLiteral("Querying for network proxy for url: %1 on tcp.").arg(url.toString()));
    logger->info(__LINE__, "Detecting system-wide proxy settings...");

    const QList<QNetworkProxy> systemProxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url, QNetworkProxyQuery::UrlRequest));
    logger->info(__LINE__,
                 QStringLiteral("Number of auto-detected proxies in proxy list: %1").arg(systemProxies.size()));

    // Every call decides from scratch: without a proxy from either source the manager goes back to Qt's
    // default (the application-wide setting), so a proxy chosen for an earlier request does not linger.
    QNetworkProxy chosen;
    const QNetworkProxy first = systemProxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : systemProxies.first();
    if (first.type() == QNetworkProxy::NoProxy) {
        logger->info(__LINE__, "Could not detect any system-set proxy automatically.");
    } else {
        // The system's proxy keeps its type: a SOCKS proxy spoken to as an HTTP proxy would fail every request.
        chosen = QNetworkProxy(first.type(), first.hostName(), first.port());
        if (first.type() == QNetworkProxy::HttpProxy)
            logger->info(__LINE__, QStringLiteral("Registering auto-detected HTTP proxy at: hostname=%1, port=%2")
                                       .arg(first.hostName())
                                       .arg(first.port()));
        else
            logger->info(__LINE__, QStringLiteral("Registering auto-detected %1 proxy at: hostname=%2, port=%3")
                                       .arg(typeName(first.type()))
                                       .arg(first.hostName())
                                       .arg(first.port()));
    }

    const FileConfiguration configuration;
    if (configuration.useCustomProxySettings()) {
        const QString host = configuration.proxyHostName();
        const quint16 port = configuration.proxyPort();
        if (host.isEmpty() || port == 0) {
            logger->info(__LINE__, "Configuration file says to use custom proxy settings, but custom proxy host "
                                   "name or port has not been specified.");
        } else {
            logger->info(__LINE__, QStringLiteral("Configuration file custom proxy override: Using configuration: "
                                                  "hostname=%1, port=%2")
                                       .arg(host)
                                       .arg(port));
            chosen = QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
        }
    }
    return chosen;
}
