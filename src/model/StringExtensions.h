#pragma once

#include <QString>

// The answer inside an AI reply's "<AIOutputContent>" tags, trimmed; the whole
// trimmed reply when the tags are missing or the opening tag is never closed.
// Text around the tags and any later tagged block are dropped.
QString extractAIOutputContent(const QString &reply);
