#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The user's own files in folders that other local users, or an accident, may have shaped: the certificate stores
// and the security-advice counters. A folder is opened once and every file in it is reached through that open
// folder, so what was checked is what is used. Only a regular file owned by the user counts as a file: a link, a
// named pipe, a device, a folder or another user's file at a name is none, is never read or written through and
// never waited on. A write goes to a new file of its own that is renamed over the name, which replaces whatever
// stood there without touching what it pointed to; the toolkit's save file would write to a link's target.

namespace platform {

// Creates the folder and any missing parents, each 0700 (the umask aside). A folder that is there already, or a
// link to one, is used as it is; so is one that another program creates at the same moment. False when the folder
// is not there afterwards.
bool makeUserFolder(const QString& folder);

// What stands at a name in a folder, a link not followed.
enum class NameKind {
    Nothing,
    UserFile, // a regular file owned by the user
    Folder,
    Other, // a link, a named pipe, a device, a socket, or another user's file
};

// How a write ended; error is the errno of the step that failed.
struct FileWrite {
    enum Outcome {
        Written,
        NotCreated, // no new file could be made in the folder
        NotWritten, // the new file could not be filled, flushed to the disk or renamed over the name
    };
    Outcome outcome = Written;
    int error = 0;
};

// A folder of the user's, held open. The path may be or pass through a link (people move folders and leave a link
// behind), but the folder it leads to must be owned by the user: anyone else who owns it could swap its files at
// will. Its mode is left as the user set it.
class UserFolder {
public:
    enum class Access { Read, Write };

    // Opens the folder for reading its files, or for changing them too. isOpen() is false when it is no folder of
    // the user's or the user lacks that access to it.
    UserFolder(const QString& path, Access access);
    ~UserFolder();
    UserFolder(const UserFolder&) = delete;
    UserFolder& operator=(const UserFolder&) = delete;

    bool isOpen() const { return _fd >= 0; }
    // Whether the folder could not be opened because nothing is at the path (or a part of it is no folder).
    bool isMissing() const { return _missing; }

    // The names in the folder, in no particular order; none when it is not open.
    QStringList names() const;
    NameKind kindAt(const QString& name) const;
    // Whether the user may write to what stands at the name itself, by its permissions.
    bool mayWrite(const QString& name) const;

    // The user's file of that name: its first limit bytes at most. nullopt when there is no such file or it
    // cannot be read.
    std::optional<QByteArray> readFile(const QString& name, qint64 limit) const;

    // Puts the bytes under the name as a file 0600: written to a temporary ".<name>.tavlo-tmp-XXXXXX" (six random
    // letters or digits) created there anew, flushed to the disk and renamed over the name, so that a crash or a
    // full disk leaves the old file or the new one whole. A temporary that fails is removed again.
    FileWrite writeFile(const QString& name, const QByteArray& bytes) const;

    // Removes the user's file of that name. Whatever else stands at the name is no file of the user's and stays.
    // True when no file of the user's is left at the name.
    bool removeFile(const QString& name) const;

    // Removes the temporaries that writers killed before their rename left behind: names of exactly the form that
    // writeFile gives them, for a name that isTarget accepts as a whole, that are files of the user's and have not
    // been written to for a minute. A younger one may belong to a writer that is still at work. Nothing of
    // another form goes, whatever its age: a person's "<name>.backup" is theirs.
    void removeLeftoverTemporaries(const std::function<bool(const QString& target)>& isTarget) const;

private:
    int _fd = -1;
    bool _missing = false;
};

} // namespace platform
