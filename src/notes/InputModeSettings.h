#pragma once

#include "model/InputMode.h"

#include <QObject>

#include <optional>

// The global composer mode as the settings keep it, seen from the composer. The
// settings object of the application implements it; the composer only holds a
// weak pointer to it, since the settings live in a later library.
//
// The saved mode is the user's own default. A screen may force a mode for as
// long as it is shown (the "All Events" list, for one); a forced mode is held in
// memory only and never replaces the saved default.
class InputModeSettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual InputMode inputMode() const = 0;
    // Stores the mode as the saved default.
    virtual void setInputMode(InputMode mode) = 0;

    virtual std::optional<InputMode> forcedInputMode() const = 0;
    // Forces a mode without touching the saved default; none lifts it.
    virtual void applyForcedInputMode(std::optional<InputMode> mode) = 0;

    // The mode in force: the forced one, else the saved default.
    InputMode effectiveInputMode() const { return forcedInputMode().value_or(inputMode()); }

signals:
    void inputModeChanged();
    void forcedInputModeChanged();
};
