#pragma once

// Puts the dialog wrappers in test mode: nothing modal is shown, a confirmation
// that no test answered is cancelled, and the record of what was shown is empty.
void resetDialogSeams();
