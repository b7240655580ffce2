#pragma once

#include "ai/AIPromptViewModel.h"
#include "model/AIPrompt.h"

#include <QUuid>

// A prompt card shows the library's current record of its prompt, looked up by
// id on every refresh; a prompt gone from the library reads as an empty record
// with that id, so a card still on screen never touches a stale copy.
inline AIPrompt currentPromptRecord(const AIPromptViewModel &prompts, const QUuid &id)
{
    for (const QList<AIPrompt> &list : {prompts.prompts(), prompts.dictationPrompts()}) {
        for (const AIPrompt &prompt : list) {
            if (prompt.id == id)
                return prompt;
        }
    }
    AIPrompt gone;
    gone.id = id;
    return gone;
}
