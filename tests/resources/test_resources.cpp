/*
 * Checks the embedded Qt resources: each listed image decodes at its expected size and pixel
 * format, registering the resources a second time leaves them reachable, and the Danish
 * translation file maps sample texts, and every source text of the translation source file, to
 * themselves. Each _data function feeds QtTest rows to the test function of the same name, and
 * TAVLO_QTEST_MAIN runs the class.
 */
#include <QFile>
#include <QImage>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include "resources/resources.h"
#include "tests/support/qtestmain.h"

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void imageLoadsAtItsSize_data();
    void imageLoadsAtItsSize();
    void registeringAgainKeepsTheResources();
    void sampleTextsTranslateToThemselves_data();
    void sampleTextsTranslateToThemselves();
    void everyMessageOfTheTranslationIsItsOwnText();
};

void TestResources::imageLoadsAtItsSize_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Qt reads grey with alpha as ARGB32; the other colour types keep their own format.
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("icon") << ":/images/tavlo_icon.png" << QSize(256, 256) << QImage::Format_ARGB32;
    QTest::newRow("logo") << ":/images/tavlo_logo.png" << QSize(69, 19) << QImage::Format_ARGB32;
    QTest::newRow("key") << ":/images/key.png" << QSize(56, 14) << QImage::Format_ARGB32;
    QTest::newRow("key help") << ":/images/helpnogle.png" << QSize(140, 65) << QImage::Format_Indexed8;
    QTest::newRow("card number help") << ":/images/helpnoglekortnummer.png" << QSize(140, 69)
                                      << QImage::Format_Indexed8;
    QTest::newRow("key field") << ":/images/noglebg.png" << QSize(130, 22) << QImage::Format_Grayscale8;
    QTest::newRow("question") << ":/images/question.png" << QSize(20, 19) << QImage::Format_RGB32;
    QTest::newRow("background") << ":/images/background.png" << QSize(512, 512) << QImage::Format_Grayscale8;
}

void TestResources::imageLoadsAtItsSize() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    // A missing or undecodable resource gives a null image, which is reported with its path before
    // size and format are compared.
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), format);
}

void TestResources::registeringAgainKeepsTheResources() {
    // Registering twice proves that a second call neither fails nor drops what the first made
    // reachable; one image and the translation file are probed.
    registerEmbeddedResources();
    registerEmbeddedResources();
    QVERIFY(QFile::exists(QStringLiteral(":/images/tavlo_icon.png")));
    QVERIFY(QFile::exists(QStringLiteral(":/translations/lang_da.qm")));
}

void TestResources::sampleTextsTranslateToThemselves_data() {
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QString>("text");
    // Rows pair a context with its exact source text and cover ampersand accelerators, Danish
    // letters, a bullet built from UTF-8 and a long text, so a lookup succeeds only if both the
    // context and the encoding match.
    QTest::newRow("window title") << QByteArray("Quorvik_Window") << "Dialog";
    QTest::newRow("cancel label from code") << QByteArray("Quorvik_Dialog") << "&Afbryd";
    QTest::newRow("Danish letter from code") << QByteArray("Quorvik_Dialog") << "&Log på";
    QTest::newRow("Danish letters from a form") << QByteArray("Quorvik_Login_Password_Help") << "Hjælp til adgangskode";
    QTest::newRow("bullet from a form") << QByteArray("Quorvik_Login_Username_Help")
                                        << QString::fromUtf8("    \u25aa dit Tavlo-nummer");
    QTest::newRow("screen-reader text from a form")
        << QByteArray("Quorvik_OTP_CardNumber_Help")
        << "Nummeret på nøglekortet står øverst på kortet. Det består af 1 bogstav og 9 tal. Tjek at du bruger det "
           "rigtige kort.";
    QTest::newRow("close button") << QByteArray("Quorvik_OTP_Help") << "Luk";
    // Texts of member functions defined outside their class's header keep the class as their context.
    QTest::newRow("protocol member") << QByteArray("LongTermProtocol") << "Kunne ikke forbinde til IVR udbyder";
    QTest::newRow("dialog member") << QByteArray("DialogShowCertificates") << "Udløbsdato";
}

void TestResources::sampleTextsTranslateToThemselves() {
    QFETCH(QByteArray, context);
    QFETCH(QString, text);
    QTranslator translator;
    // load joins the file name to the ':/translations' directory; a fresh translator per row keeps
    // rows from affecting each other.
    QVERIFY(translator.load(QStringLiteral("lang_da.qm"), QStringLiteral(":/translations")));
    QCOMPARE(translator.language(), QStringLiteral("da"));
    // A message that is missing gives a null string here, so this also proves the text is in the file.
    QCOMPARE(translator.translate(context.constData(), text.toUtf8().constData()), text);

    // The same lookup is repeated through the application's installed translators, the route tr()
    // calls take; removing the translator afterwards leaves no translator behind for the next row.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCOMPARE(QCoreApplication::translate(context.constData(), text.toUtf8().constData()), text);
    QCoreApplication::removeTranslator(&translator);
}

void TestResources::everyMessageOfTheTranslationIsItsOwnText() {
    // TAVLO_TRANSLATION_TS names the translation source; its XML is walked element by element,
    // each <name> setting the context for the <source> elements that follow it.
    QFile ts(QStringLiteral(TAVLO_TRANSLATION_TS));
    QVERIFY2(ts.open(QIODevice::ReadOnly), qPrintable(ts.fileName()));
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/lang_da.qm")));

    QXmlStreamReader xml(&ts);
    QByteArray context;
    int messages = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText().toUtf8();
        } else if (xml.name() == QLatin1String("source")) {
            const QString source = xml.readElementText();
            // Every source must come back unchanged from the compiled file, proving it is present
            // under that context and translates to itself.
            QCOMPARE(translator.translate(context.constData(), source.toUtf8().constData()), source);
            ++messages;
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // At least one comparison must have run, so a file with no <source> elements cannot pass.
    QVERIFY(messages > 0);
}

TAVLO_QTEST_MAIN(TestResources)
#include "test_resources.moc"
