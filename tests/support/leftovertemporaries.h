#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace tavlo {
namespace test {

// Runs the write in a child process that the kernel kills at its first byte written, as a program killed in the
// middle of a write, and gives the names that are new in the folder afterwards: what the killed write left
// behind. The test fails, and no names come back, when the child is not killed so, or not within a deadline.
QStringList leftByAKilledWrite(const QString& folder, const std::function<void()>& write);

// One table of what may stand beside the files of a folder that the program writes through temporaries, for
// every such folder: real temporaries of killed writes, old and young, and a person's copies, links, named pipes
// and folders at names like theirs. Built before the code that sweeps leftovers runs, checked after it.
class LeftoverTable {
public:
    // name: the file that the writes write; otherName: another file of the same kind. write writes name; it is run
    // in child processes that are killed in it.
    LeftoverTable(const QString& folder, const QString& name, const QString& otherName,
                  const std::function<void()>& write);

    // Whether the table could be set up; the test has failed where not.
    bool isValid() const { return _valid; }

    // After a sweep: exactly the program's temporaries a minute old or more are gone, for the name and the other
    // name; everything else stands as it was put there.
    void expectSwept() const;
    // Nothing has changed.
    void expectUntouched() const;

private:
    enum class Kind { File, Link, Pipe, Folder };
    struct Row {
        const char* what;
        QString name;
        Kind kind;
        bool leftover; // a temporary of the program's that a sweep removes
        QByteArray content;
    };

    void plant(const Row& row);
    void expect(bool swept) const;

    QString _folder;
    QString _linkTarget;
    std::vector<Row> _rows;
    bool _valid = false;
};

} // namespace test
} // namespace tavlo
