#include "model/Store.h"
