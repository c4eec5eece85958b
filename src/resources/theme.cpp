#include "resources/theme.h"
