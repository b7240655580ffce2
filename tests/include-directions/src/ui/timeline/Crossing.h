#include "app/QuillovaneApp.h"
