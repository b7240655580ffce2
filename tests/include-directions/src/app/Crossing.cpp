#include "ui/common/MessageBox.h"
