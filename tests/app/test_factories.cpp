#include <memory>

#include <QtTest>

#include "app/messageboxproviderfactoryimpl.h"
#include "app/versionproviderimpl.h"
#include "tavlo/messageboxproviderimpl.h"
#include "tests/support/qtestmain.h"

class TestFactories : public QObject {
    Q_OBJECT

private slots:
    void versionText_data();
    void versionText();
    void messageBoxProvidersAreNewEveryTime();
};

void TestFactories::versionText_data() {
    QTest::addColumn<QString>("applicationName");
    QTest::addColumn<QString>("version");
    QTest::newRow("the program's name") << QStringLiteral("Tavlo_Konfigurationsprogram")
                                        << QStringLiteral("Tavlo_Konfigurationsprogram-win32-1.3.1");
    QTest::newRow("empty name") << QString() << QStringLiteral("-win32-1.3.1");
}

void TestFactories::versionText() {
    QFETCH(QString, applicationName);
    QFETCH(QString, version);
    VersionProviderImpl provider(applicationName);
    std::unique_ptr<VersionProvider> asInterface = std::make_unique<VersionProviderImpl>(applicationName);
    QCOMPARE(provider.version(), version);
    QCOMPARE(asInterface->version(), version);
    QCOMPARE(provider.version(), provider.version());
    QVERIFY(!provider.version().contains(QLatin1Char(' ')));
    QCOMPARE(provider.platform(), QStringLiteral("win32"));
}

void TestFactories::messageBoxProvidersAreNewEveryTime() {
    MessageBoxProviderFactoryImpl factory;
    std::unique_ptr<MessageBoxProvider> first(factory.create());
    std::unique_ptr<MessageBoxProvider> second(factory.create());
    QVERIFY(dynamic_cast<MessageBoxProviderImpl*>(first.get()));
    QVERIFY(dynamic_cast<MessageBoxProviderImpl*>(second.get()));
    QVERIFY(first != second);
}

TAVLO_QTEST_MAIN(TestFactories)
#include "test_factories.moc"
