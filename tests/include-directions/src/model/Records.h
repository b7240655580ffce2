#pragma once

#include "model/Reader.h"
#include "model/Store.h"
