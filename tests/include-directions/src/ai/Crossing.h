#include "model/Reader.h"
