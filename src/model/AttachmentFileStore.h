#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// The attachment file store: attachment bytes kept as ordinary files below one
// base folder, addressed by paths relative to it ("notes/<ID>/original/0-a.png").
// There is no iCloud container on Linux, so the base is always the "files"
// folder of the product folder. Stateless: every call resolves the base again,
// and every function may be called from any thread.
//
// Relative paths and file names can come from outside (a picked file's name, a
// path read from the store), so none of them is ever allowed to reach a place
// outside the base: "..", NUL and names that are not one path component are
// refused and leading "/" are dropped. Saving, reading and removing walk the path
// from an open handle of the base one component at a time and never follow a
// link, so another process swapping a link in meanwhile cannot redirect them.
namespace AttachmentFileStore {

struct StoreError {
    enum class Code {
        unableToResolveBaseDirectory, // no data location to put the product folder in
        invalidRelativePath, // the path or name would leave the base, or names the base itself
        fileSystem, // the platform refused; message holds its words
    };

    Code code = Code::fileSystem;
    QString message;

    // The platform's words for file-system failures; the case name otherwise.
    QString description() const;

    friend bool operator==(const StoreError &, const StoreError &) = default;
};

template <typename T>
using Result = std::expected<T, StoreError>;

struct SavedFile {
    QString relativePath;
    qint64 byteCount = 0;
};

// The longest cleaned name, in UTF-8 bytes: file systems allow 255 per name, and
// callers put a short index before it ("12-").
inline constexpr qsizetype maxComponentBytes = 200;

// Makes a user's file name usable as one path component: each "/", "\", ":",
// line feed, tab and NUL becomes one "-". The empty name and the names "." and
// ".." become "file". A name longer than maxComponentBytes is shortened to fit,
// keeping its extension. Nothing else is changed or trimmed.
QString sanitizeComponent(const QString &name);

// The application's iCloud container: never available on this platform.
std::optional<QString> containerURL();

// The base folder, created when missing.
Result<QString> baseDirectory();

// Creates the folder with its missing parents unless something already exists
// at its path.
Result<void> ensureDirectory(const QString &path);

// Writes the data atomically to base/relativeFolder/fileName, creating the folder.
// Without a name, the file is named by a new upper-case UUID and ".dat". Returns
// the relative path ("folder/name", no "/" at either end) and the byte count. A
// failed write leaves any earlier file of that name as it was.
Result<SavedFile> saveFile(const QByteArray &data, const QString &relativeFolder, const std::optional<QString> &fileName);

// The absolute path of a stored relative path, refused when it would lie outside
// the base (links followed) or be the base itself. The file need not exist.
Result<QString> absolutePath(const QString &relativePath);

// The whole content of the file at a relative path.
Result<QByteArray> readFile(const QString &relativePath);

// Removes the file or folder (with its contents) at a relative path. Missing
// items, paths that would leave the base or lead through a link, and failures
// are silently ignored; a link is removed itself, never what it points to.
void removeItem(const QString &relativePath);

} // namespace AttachmentFileStore
