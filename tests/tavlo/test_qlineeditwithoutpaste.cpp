#include <functional>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "tavlo/qlineeditwithoutpaste.h"
#include "tests/support/qtestmain.h"

namespace {

const QString clipboardText = QStringLiteral("fra udklipsholderen");

enum class Road { CtrlV, ShiftInsert, ContextMenu, Drop };

// Opens the field's context menu and returns the texts of its entries, triggering the paste entry when asked
// to and there is one. An ordinary line edit pops its menu up and returns; ours waits in the menu, which is
// then closed from the timer. A deadline closes it should it not be seen, so the test cannot hang on it.
QStringList contextMenuEntries(QLineEdit& field, bool triggerPaste = false) {
    QStringList entries;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        poll.stop();
        seen = true;
        QAction* paste = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            entries << action->text();
            if (action->text().startsWith(QLatin1String("&Paste")))
                paste = action;
        }
        if (triggerPaste && paste != nullptr)
            paste->trigger();
        menu->close();
    });
    poll.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    deadline.start(5000);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&field, &event);
    if (!QTest::qWaitFor([&] { return seen; }, 5000))
        return {QStringLiteral("(no menu appeared)")};
    return entries;
}

void drop(QLineEdit& field) {
    QMimeData data;
    data.setText(clipboardText);
    // At the end of the text, where an ordinary field would insert it.
    const QPointF at(field.width() - 3, field.height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &dropped);
}

void paste(QLineEdit& field, Road road) {
    switch (road) {
    case Road::CtrlV:
        QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
        break;
    case Road::ShiftInsert:
        QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Road::ContextMenu:
        contextMenuEntries(field, true);
        break;
    case Road::Drop:
        drop(field);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Road)

class TestQLineEditWithoutPaste : public QObject {
    Q_OBJECT

private slots:
    void init();
    void pasteIsRefused_data();
    void pasteIsRefused();
    void contextMenuKeepsTheOtherEntries();
    void otherKeysStillEdit();
};

void TestQLineEditWithoutPaste::init() {
    QApplication::clipboard()->setText(clipboardText);
}

void TestQLineEditWithoutPaste::pasteIsRefused_data() {
    QTest::addColumn<Road>("road");
    QTest::addColumn<bool>("withoutPaste");
    QTest::addColumn<QString>("expected");
    // Every road is first shown to paste into an ordinary line edit, so a refusal is the field's doing.
    const struct {
        const char* name;
        Road road;
    } roads[] = {{"Ctrl+V", Road::CtrlV},
                 {"Shift+Insert", Road::ShiftInsert},
                 {"context menu", Road::ContextMenu},
                 {"drop", Road::Drop}};
    for (const auto& road : roads) {
        QTest::addRow("%s, ordinary field", road.name) << road.road << false << QStringLiteral("ab") + clipboardText;
        QTest::addRow("%s, field without paste", road.name) << road.road << true << QStringLiteral("ab");
    }
}

void TestQLineEditWithoutPaste::pasteIsRefused() {
    QFETCH(Road, road);
    QFETCH(bool, withoutPaste);
    QFETCH(QString, expected);

    std::unique_ptr<QLineEdit> field =
        withoutPaste ? std::make_unique<QLineEditWithoutPaste>() : std::make_unique<QLineEdit>();
    if (!withoutPaste)
        field->setAcceptDrops(true);
    field->show();
    QVERIFY(QTest::qWaitForWindowExposed(field.get()));
    QTest::keyClicks(field.get(), QStringLiteral("ab"));
    paste(*field, road);
    QCOMPARE(field->text(), expected);
    // Typing goes on as before.
    QTest::keyClicks(field.get(), QStringLiteral("c"));
    QCOMPARE(field->text(), expected + QStringLiteral("c"));
}

void TestQLineEditWithoutPaste::contextMenuKeepsTheOtherEntries() {
    QLineEdit ordinary;
    ordinary.setText(QStringLiteral("abc"));
    QLineEditWithoutPaste field;
    field.setText(QStringLiteral("abc"));

    QStringList expected = contextMenuEntries(ordinary);
    QVERIFY(!expected.isEmpty());
    const qsizetype removed = expected.removeIf([](const QString& entry) { return entry.startsWith("&Paste"); });
    QCOMPARE(removed, qsizetype(1));
    QCOMPARE(contextMenuEntries(field), expected);
}

void TestQLineEditWithoutPaste::otherKeysStillEdit() {
    QLineEditWithoutPaste field;
    QTest::keyClicks(&field, QStringLiteral("abcd"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Home);
    QTest::keyClick(&field, Qt::Key_Delete);
    QCOMPARE(field.text(), QStringLiteral("bc"));
    // Copy and cut still fill the clipboard; only the way back into the field is closed.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(field.text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("bc"));
    QTest::keyClick(&field, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(field.text(), QStringLiteral("bc"));
}

TAVLO_QTEST_MAIN(TestQLineEditWithoutPaste)
#include "test_qlineeditwithoutpaste.moc"
