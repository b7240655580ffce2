#pragma once

#include "Records.h"
