#pragma once

#include <QStringList>

// Shows files in the desktop's file manager, selected in their folders: the
// freedesktop file-manager interface on the session bus (ShowItems), or, when no
// file manager answers there, each distinct folder opened as a plain folder.
class FileManager
{
public:
    // Absolute paths of files. Returns at once: the file manager is asked without
    // waiting, and a refusal is followed by the folder fallback.
    static void showItems(const QStringList &paths);
};
