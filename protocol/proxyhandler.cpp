#include "protocol/proxyhandler.h"

#include <optional>
#include <stdexcept>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QRegularExpression>

#include "config/fileconfiguration.h"
#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("protocol/proxyhandler");

namespace {

// Proxies without a port in their address are reached at curl's default port, for HTTP and SOCKS alike.
constexpr quint16 defaultProxyPort = 1080;

// An environment variable as curl reads it: an empty value counts as unset.
QString environmentValue(const QString& name) {
    return qEnvironmentVariable(name.toLatin1().constData()).trimmed();
}

// The variables that may name the proxy for a request of this scheme, first to last, as curl reads them.
// Upper-case HTTP_PROXY is not among them: a web server hands a request's "Proxy:" header to programs under
// that name. Qt's lookup still reads it when none of these is set, as it did for earlier versions. For https,
// http_proxy comes last of all: curl leaves it out, but the toolkit's lookup that earlier versions relied on
// used it for https as well, and a person who set only it has named a proxy that the request must not go around.
QStringList proxyVariables(const QString& scheme) {
    QStringList variables{scheme + QStringLiteral("_proxy")};
    if (scheme != QLatin1String("http"))
        variables << scheme.toUpper() + QStringLiteral("_PROXY");
    variables << QStringLiteral("all_proxy") << QStringLiteral("ALL_PROXY");
    if (scheme == QLatin1String("https"))
        variables << QStringLiteral("http_proxy");
    return variables;
}

// Where a URL's host and port end in a proxy address (-1: at its end): a path, a query or a fragment follows.
qsizetype hostEnd(const QString& address) {
    static const QRegularExpression pathQueryOrFragment(QStringLiteral("[/?#]"));
    return address.indexOf(pathQueryOrFragment);
}

// The host and port of a proxy address after the user name and password that end at userEnd (-1: none), read
// by the same rules as in earlier versions for names, IPv4 and bracketed IPv6 addresses and ports; nullopt
// where there is no host or a bad port.
std::optional<QUrl> hostAndPort(const QString& address, qsizetype userEnd) {
    QString part = address.mid(userEnd + 1);
    if (const qsizetype end = hostEnd(part); end >= 0)
        part.truncate(end);
    // No user name, path, query or fragment is left for the URL parser: it reads host and port alone.
    const QUrl url(QStringLiteral("http://") + part, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The proxy that a variable's value names, written [scheme://][user[:password]@]host[:port][/...]. A form the
// transport cannot speak (SOCKS4, a TLS connection to the proxy, anything else) throws, so that the request
// fails instead of going around the proxy. Names are resolved by a SOCKS5 proxy in every form, so "socks5"
// hides the person's lookups as "socks5h" does; "socks" is SOCKS5 as Qt's lookup has always read it (curl
// would take SOCKS4, which the transport cannot speak).
// The user name and password are never used and never written to the log, so they are not held to URL rules
// either: people type a domain user ("CORP\jens"), a '%' that is no escape, and '#', '/', '?' or '@' into them
// as they are, and strict parsing would refuse the whole address and leave the proxy unreached. The host is
// read as a URL has it, after the last '@' before the first '/', '?' or '#'; only where no host and port stand
// there is that character taken for part of the password, and the host read after the last '@' of all.
QNetworkProxy namedProxy(const QString& variable, const QString& value) {
    const auto malformed = [&variable] {
        return std::invalid_argument(QStringLiteral("Malformed proxy address in %1").arg(variable).toStdString());
    };
    const qsizetype schemeEnd = value.indexOf(QLatin1String("://"));
    const QString scheme = schemeEnd < 0 ? QStringLiteral("http") : value.left(schemeEnd).toLower();
    // Only a scheme's own letters reach the log: the text before "://" might be part of a password.
    static const QRegularExpression schemeForm(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!schemeForm.match(scheme).hasMatch())
        throw malformed();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    if (scheme == QLatin1String("socks") || scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != QLatin1String("http"))
        throw std::invalid_argument(
            QStringLiteral("Unsupported proxy scheme %1:// in %2").arg(scheme, variable).toStdString());

    const QString rest = value.mid(schemeEnd < 0 ? 0 : schemeEnd + 3);
    std::optional<QUrl> address = hostAndPort(rest, rest.left(hostEnd(rest)).lastIndexOf(QLatin1Char('@')));
    if (!address)
        address = hostAndPort(rest, rest.lastIndexOf(QLatin1Char('@')));
    if (!address)
        throw malformed();
    return QNetworkProxy(type, address->host(), static_cast<quint16>(address->port(defaultProxyPort)));
}

// One entry of no_proxy against the request's host (without a trailing dot) and port. Beyond curl's forms
// an entry may name a port (host:port, [address]:port) and start with "*" ("*.tavlo.test").
bool exempts(QString entry, const QString& host, int port) {
    // A port follows the bracket of an IPv6 address, or the only colon of a name or an IPv4 address.
    qsizetype colon = -1;
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0 || (close + 1 < entry.size() && entry[close + 1] != QLatin1Char(':')))
            return false;
        colon = close + 1 < entry.size() ? close + 1 : -1;
    } else if (entry.count(QLatin1Char(':')) == 1) {
        colon = entry.indexOf(QLatin1Char(':'));
    }
    if (colon >= 0) {
        bool ok = false;
        if (entry.mid(colon + 1).toInt(&ok) != port || !ok)
            return false;
        entry.truncate(colon);
    }
    if (entry.startsWith(QLatin1Char('[')))
        entry = entry.mid(1, entry.size() - 2);

    // An address is matched by addresses and ranges only: as text, 127.0.0.1 would end in ".0.0.1".
    const QHostAddress address(host);
    if (!address.isNull()) {
        if (entry.contains(QLatin1Char('/'))) {
            const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(entry);
            return !range.first.isNull() && address.isInSubnet(range);
        }
        return QHostAddress(entry) == address;
    }

    if (entry.startsWith(QLatin1Char('*')))
        entry.remove(0, 1);
    if (entry.startsWith(QLatin1Char('.')))
        entry.remove(0, 1);
    if (entry.endsWith(QLatin1Char('.')))
        entry.chop(1);
    return !entry.isEmpty() && (host.compare(entry, Qt::CaseInsensitive) == 0 ||
                                host.endsWith(QLatin1Char('.') + entry, Qt::CaseInsensitive));
}

// The no_proxy variable (or NO_PROXY) whose entries, separated by commas or blanks, exempt the URL's host.
std::optional<QString> exemptingVariable(const QUrl& url) {
    QString name = QStringLiteral("no_proxy");
    QString value = environmentValue(name);
    if (value.isEmpty())
        value = environmentValue(name = QStringLiteral("NO_PROXY"));
    QString host = url.host();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    const int port = url.port(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& entry : value.split(separators, Qt::SkipEmptyParts)) {
        if (entry == QLatin1String("*") || exempts(entry, host, port))
            return name;
    }
    return std::nullopt;
}

// The environment's proxy for the URL; std::nullopt when no variable names one.
std::optional<QNetworkProxy> environmentProxy(const QUrl& url) {
    for (const QString& name : proxyVariables(url.scheme().toLower())) {
        const QString value = environmentValue(name);
        if (value.isEmpty())
            continue;
        logger->info(__LINE__, QStringLiteral("Using the proxy named by the environment variable %1.").arg(name));
        try {
            return namedProxy(name, value);
        } catch (const std::invalid_argument& e) {
            logger->error(__LINE__, QString::fromStdString(e.what()));
            throw;
        }
    }
    return std::nullopt;
}

// The first proxy of the toolkit's lookup (the desktop's settings); a direct connection when it has none.
QNetworkProxy toolkitProxy(const QUrl& url) {
    const QList<QNetworkProxy> systemProxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url, QNetworkProxyQuery::UrlRequest));
    logger->info(__LINE__,
                 QStringLiteral("Number of auto-detected proxies in proxy list: %1").arg(systemProxies.size()));
    if (systemProxies.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QNetworkProxy& first = systemProxies.first();
    if (first.type() == QNetworkProxy::NoProxy || first.type() == QNetworkProxy::DefaultProxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // A SOCKS proxy spoken to as an HTTP proxy would fail every request; the rest are HTTP proxies here.
    const auto type =
        first.type() == QNetworkProxy::Socks5Proxy ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    return QNetworkProxy(type, first.hostName(), first.port());
}

// The proxy of the environment or the desktop; NoProxy for a direct connection. Throws std::invalid_argument
// for a named proxy that cannot be used.
QNetworkProxy systemProxy(const QUrl& url) {
    if (const std::optional<QString> variable = exemptingVariable(url)) {
        logger->info(
            __LINE__,
            QStringLiteral("Host %1 is exempt from proxies by %2; connecting directly.").arg(url.host(), *variable));
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    // A proxy variable decides alone. Only without one is the toolkit asked, whose lookup reads the desktop's
    // proxy settings but would also apply the environment by rules of its own (fewer forms, no all_proxy).
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (const std::optional<QNetworkProxy> named = environmentProxy(url)) {
        logger->info(__LINE__, QStringLiteral("Number of auto-detected proxies in proxy list: 1"));
        proxy = *named;
    } else {
        proxy = toolkitProxy(url);
    }

    if (proxy.type() == QNetworkProxy::NoProxy)
        logger->info(__LINE__, "Could not detect any system-set proxy automatically.");
    else
        logger->info(__LINE__, QStringLiteral("Registering auto-detected %1 proxy at: hostname=%2, port=%3")
                                   .arg(proxy.type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("SOCKS5")
                                                                                   : QStringLiteral("HTTP"))
                                   .arg(proxy.hostName())
                                   .arg(proxy.port()));
    return proxy;
}

} // namespace

QNetworkProxy ProxyHandler::proxyFor(const QUrl& url) {
    logger->trace(__LINE__, QStringLiteral("%1 enter").arg(QStringLiteral("ProxyHandler::proxyFor")));
    logger->info(__LINE__, QStringLiteral("Querying for network proxy for url: %1 on tcp.").arg(url.toString()));
    logger->info(__LINE__, "Detecting system-wide proxy settings...");

    // Every call decides from scratch, so a proxy chosen for an earlier request does not linger. A refused
    // proxy counts only when the settings' own proxy does not replace it.
    QNetworkProxy chosen(QNetworkProxy::NoProxy);
    std::optional<std::invalid_argument> refusal;
    try {
        chosen = systemProxy(url);
    } catch (const std::invalid_argument& e) {
        refusal = e;
    }

    const FileConfiguration configuration;
    if (configuration.useCustomProxySettings()) {
        QString host = configuration.proxyHostName();
        // People write an IPv6 address in brackets, as they would beside a port; the brackets are no part of it.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')) &&
            QHostAddress(host.mid(1, host.size() - 2)).protocol() == QAbstractSocket::IPv6Protocol)
            host = host.mid(1, host.size() - 2);
        const quint16 port = configuration.proxyPort();
        if (host.isEmpty() || port == 0) {
            logger->info(__LINE__, "Configuration file says to use custom proxy settings, but custom proxy host "
                                   "name or port has not been specified.");
        } else {
            logger->info(__LINE__, QStringLiteral("Configuration file custom proxy override: Using configuration: "
                                                  "hostname=%1, port=%2")
                                       .arg(host)
                                       .arg(port));
            return QNetworkProxy(QNetworkProxy::HttpProxy, host, port);
        }
    }
    if (refusal)
        throw *refusal;
    return chosen;
}
