#include "notes/LinkPreviewFetch.h"
#include <QProcess>
