/*
 * Checks the program's factories and providers: the version text built from an application name,
 * and that each factory call builds a new dialog of the expected class with the expected parent.
 * The parent rules differ. The credential prompt takes the given parent and is visible at once.
 * The plain login prompt ignores the given widget and sits over the active window, if there is
 * one. The card code prompt takes the parent passed. Releasing a provider's unique_ptr destroys
 * its dialog and removes it from its parent.
 */
#include <memory>

#include <QApplication>
#include <QPointer>
#include <QtTest>

#include "app/messageboxproviderfactoryimpl.h"
#include "app/otpproviderfactoryimpl.h"
#include "app/useridandpasswordandnewestonlyproviderfactoryimpl.h"
#include "app/useridandpasswordproviderfactoryimpl.h"
#include "app/versionproviderimpl.h"
#include "tavlo/dialoggetcertificate.h"
#include "tavlo/messageboxproviderimpl.h"
#include "tavlo/quorvik_ivr.h"
#include "tavlo/quorvik_login.h"
#include "tavlo/quorvik_otp.h"
#include "tests/support/qtestmain.h"

class TestFactories : public QObject {
    Q_OBJECT

private slots:
    void versionText_data();
    void versionText();
    void messageBoxProvidersAreNewEveryTime();
    void credentialPromptIsVisibleAtOnce();
    void plainLoginPromptSitsOverTheActiveWindow();
    void oneTimeCodePromptsTakeTheGivenParent();
};

// The version is the name followed by "-win32-1.3.1", so an empty name leaves a leading dash.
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
    // Through the interface pointer, to check the virtual call gives the same text.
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
    // Two calls give two distinct objects, not a shared instance.
    QVERIFY(first != second);
}

void TestFactories::credentialPromptIsVisibleAtOnce() {
    QWidget window;
    UserIdAndPasswordAndNewestOnlyProviderFactoryImpl factory(nullptr);
    std::unique_ptr<UserIdAndPasswordAndNewestOnlyProvider> prompt(factory.create(&window));
    auto* dialog = dynamic_cast<DialogGetCertificate*>(prompt.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), &window);
    QVERIFY(dialog->isVisible());
    const QRect geometry = dialog->geometry();
    // Showing it again neither hides it nor moves it.
    prompt->show();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->geometry(), geometry);

    // A null parent yields a top-level dialog.
    std::unique_ptr<UserIdAndPasswordAndNewestOnlyProvider> another(factory.create(nullptr));
    QVERIFY(another.get() != prompt.get());
    QCOMPARE(dynamic_cast<QWidget*>(another.get())->parentWidget(), nullptr);

    // Deleting the provider deletes the dialog and takes it from its parent.
    QPointer<DialogGetCertificate> watched(dialog);
    prompt.reset();
    QVERIFY(watched.isNull());
    QVERIFY(window.findChildren<DialogGetCertificate*>().isEmpty());
}

void TestFactories::plainLoginPromptSitsOverTheActiveWindow() {
    UserIdAndPasswordProviderFactoryImpl factory(nullptr);
    QWidget given;

    // No window is active: a window of its own.
    QApplication::setActiveWindow(nullptr);
    std::unique_ptr<UserIdAndPasswordProvider> alone(factory.create(&given));
    auto* aloneDialog = dynamic_cast<Quorvik_Login*>(alone.get());
    QVERIFY(aloneDialog);
    QCOMPARE(aloneDialog->parentWidget(), nullptr);
    // Unlike the credential prompt, the login prompt is created hidden.
    QVERIFY(!aloneDialog->isVisible());

    QWidget active;
    active.show();
    QVERIFY(QTest::qWaitForWindowExposed(&active));
    QApplication::setActiveWindow(&active);
    // Activation may take effect later, so the comparison is retried until it holds.
    QTRY_COMPARE(QApplication::activeWindow(), &active);
    std::unique_ptr<UserIdAndPasswordProvider> over(factory.create(&given));
    auto* overDialog = dynamic_cast<Quorvik_Login*>(over.get());
    QVERIFY(overDialog);
    QCOMPARE(overDialog->parentWidget(), &active);
    QVERIFY(!overDialog->isVisible());

    QPointer<Quorvik_Login> watched(overDialog);
    over.reset();
    QVERIFY(watched.isNull());
    // The passed widget never becomes a parent, before or after deletion.
    QVERIFY(given.children().isEmpty());
}

void TestFactories::oneTimeCodePromptsTakeTheGivenParent() {
    OtpProviderFactoryImpl factory(nullptr);
    QWidget window;

    std::unique_ptr<OtpProvider> card(factory.createOtpProvider(&window));
    auto* cardDialog = dynamic_cast<Quorvik_OTP*>(card.get());
    QVERIFY(cardDialog);
    QCOMPARE(cardDialog->parentWidget(), &window);

    // With null arguments the phone prompt is made without a parent.
    std::unique_ptr<OtpProvider> phone(factory.createIvrProvider(0, nullptr, nullptr));
    auto* phoneDialog = dynamic_cast<Quorvik_IVR*>(phone.get());
    QVERIFY(phoneDialog);
    QCOMPARE(phoneDialog->parentWidget(), nullptr);

    QPointer<Quorvik_OTP> watchedCard(cardDialog);
    QPointer<Quorvik_IVR> watchedPhone(phoneDialog);
    card.reset();
    phone.reset();
    QVERIFY(watchedCard.isNull());
    QVERIFY(watchedPhone.isNull());
    QVERIFY(window.children().isEmpty());
}

TAVLO_QTEST_MAIN(TestFactories)
#include "test_factories.moc"
